#pragma once

#include "platform/ToolInput.h"
#include "platform/ToolRun.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

/** An argument vector as exec, posix_spawn and the privileged start take it: C strings of its own copies,
    ended by a null pointer. Neither copied nor moved, so that its pointers stay valid. */
class ArgumentVector
{
public:
    explicit ArgumentVector(const juce::StringArray& args);

    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    char** get() { return pointers.data(); }
    int size() const { return (int)texts.size(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

/** The one time limit of every tool the program asks a question (the status, a package's signature, the
    report): long enough for a first system_profiler or kmutil run on an old Mac, short enough that a tool
    that hangs (both do, on real Macs) never holds up the window or an MDM script for long. */
namespace ToolTimeLimit
{
constexpr int defaultMs = 20000;

/** The limit in force for the whole program: defaultMs, unless setMs changed it. */
int getMs();

/** Sets the program's limit (the demo and tests shorten it); 0 or less: back to defaultMs. */
void setMs(int milliseconds);

/** The limit for people: "20 seconds". */
juce::String describe();
} // namespace ToolTimeLimit

/** While it lives, a tool that runProcess and its kin start on this thread runs under a time limit: it
    starts in a process group of its own, its answer is complete once it has ended and its output has
    closed, and when that has not happened within the limit the whole group is ended (SIGKILL), however
    much it writes meanwhile; its ToolRun says so (timedOut). Without one, a tool may take as long as it
    takes (the privileged runs, which must finish), and stays in the program's own process group. */
class ScopedToolTimeLimit
{
public:
    /** The program's limit (ToolTimeLimit::getMs), unless one is in force on this thread already (a
        report that set its own keeps it for the status it checks). */
    ScopedToolTimeLimit();

    explicit ScopedToolTimeLimit(int milliseconds);
    ~ScopedToolTimeLimit();

    ScopedToolTimeLimit(const ScopedToolTimeLimit&) = delete;
    ScopedToolTimeLimit& operator=(const ScopedToolTimeLimit&) = delete;

private:
    int previous;
};

/** Runs a program directly (no shell) with the given argument vector, argv[0] being the program's
    absolute path, and waits for it to end. Its standard input is /dev/null; its standard output and
    error are read while it runs, so however much it writes it can never block, and kept (bounded) in
    run->output when run is given. No other descriptor of this program reaches it.

    Returns true only when the program was started and ended by itself with exit status 0; false when it
    could not be started, ended with another status, was ended by a signal, or waiting failed.
*/
bool runProcess(const juce::StringArray& argv, ToolRun* run = nullptr);

/** runProcess, for when the whole report is wanted. */
ToolRun runTool(const juce::StringArray& argv);

/** runTool, with standard error kept apart in errorOutput: for a tool whose standard output alone is
    read (a property list, say), while its notes on standard error still reach the log. */
ToolRun runToolSeparately(const juce::StringArray& argv);

/** argv run in the C locale (through /usr/bin/env LC_ALL=C): a tool whose text is read answers in
    English, whatever the user's language. */
juce::StringArray withFixedLanguage(const juce::StringArray& argv);

/** Receives bytes read from a child. */
using OutputSink = std::function<void(const char* data, size_t size)>;

/** Like runProcess, but hands the output to sink as it arrives; run receives how the program ended.
    errorSink, when given, receives the program's standard error (through a pipe of its own) instead of
    sink; inputDescriptor, when given, is the program's standard input instead of /dev/null (the caller
    keeps and closes it). */
void runProcessInto(const juce::StringArray& argv, const OutputSink& sink, ToolRun& run,
                    const OutputSink& errorSink = nullptr, int inputDescriptor = -1);

/** The shell that starts every privileged tool: Apple's bash 3.2 on every macOS from 10.15 on, whatever
    /bin/sh selects (/private/var/select/sh may name dash or zsh). */
inline constexpr const char* privilegedStarter = "/bin/bash";

/** The privileged runners start a tool through a shell (privilegedStarter) that first writes its own
    process id on a line of its own, so that the caller learns that the approval was given and which
    process the tool is, and then becomes the tool ("exec" keeps the process and its id), with standard
    error joined to standard output and standard input from /dev/null, unless keepInput (the tool reads
    what the runner sends it, ToolInput). "-p" keeps the shell from dropping the effective user (root)
    when it differs from the real one (and from reading $BASH_ENV or functions from the environment). */
juce::StringArray announcingStart(const juce::String& tool, const juce::StringArray& args,
                                  bool keepInput = false);

/** Runs tool with args through the announcing starter (announcingStart), itself started by the
    programs of prefix ({"/usr/bin/pkexec"}, or none when this process is root already), and waits for it.
    started is called once the announcement came; onLine receives the tool's lines; input, when given, is
    sent to the tool's standard input once it asks for it (its note, when not all of it went, in
    run.inputNote). Fills run (its output without the announcement) and returns whether the announcement
    came, that is, the tool ran. */
bool runAnnounced(const juce::StringArray& prefix, const juce::String& tool, const juce::StringArray& args,
                  ToolRun& run, const std::function<void()>& started, const LineCallback& onLine,
                  const ToolInput& input = {});

/** Reads a privileged run's output: everything up to the announcement line is the starter's own, the
    announcement gives the tool's process id, and what follows is the tool's. All of it but the
    announcement is kept in capture. */
class StartAnnouncement
{
public:
    /** toolOutput, when given, also receives the tool's bytes (not the starter's). */
    explicit StartAnnouncement(OutputCapture& capture, OutputSink toolOutput = nullptr)
        : capture(capture), forward(std::move(toolOutput))
    {
    }

    void feed(const char* data, size_t size);

    /** Keeps a last line that did not end before the output did. */
    void finish();

    bool wasSeen() const { return pid > 0; }
    pid_t getPid() const { return pid; }

private:
    void keep(const char* data, size_t size, bool fromTool);

    OutputCapture& capture;
    OutputSink forward;
    std::string line;
    pid_t pid = 0;
};

/** Reads what is available now on the non-blocking descriptor fd into sink, at most maxBytes of it (so
    that a writer without end cannot keep the caller from its other duties). Returns false once the writing
    end has been closed (or reading failed), true while more may come. */
bool drainDescriptor(int fd, const OutputSink& sink, size_t maxBytes = SIZE_MAX);

/** Waits for the child pid to end, reading the non-blocking descriptor fd (and errorFd, when given, into
    errorSink) meanwhile, so that the child never blocks on a full pipe. Without a time limit
    (ScopedToolTimeLimit) it ends when the child has ended (never because fd closed), then reads what is
    there without waiting further: a process the child started may hold the descriptor. Under a time limit
    it also waits for the output to close, and at the limit ends the child's process group (ownGroup: the
    child leads a group of its own) or else the child alone. Fills run's outcome and status: exited with
    its status, signalled with the signal's number, or lost when waiting failed; timedOut at the limit. */
void waitDraining(pid_t pid, int fd, const OutputSink& sink, ToolRun& run, int errorFd = -1,
                  const OutputSink& errorSink = nullptr, bool ownGroup = false);

/** Marks every descriptor of this process from 3 up as closed on exec, so that a program started by a
    service that forks this process (the macOS privileged start) inherits none of them. */
void closeDescriptorsOnExec();
