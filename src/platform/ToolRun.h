#pragma once

#include <functional>
#include <juce_core/juce_core.h>

/** Bytes that came from outside (a tool's output, a file, a server's header) as text: UTF-8, where every
    byte that does not begin a valid UTF-8 sequence (and every NUL) becomes U+FFFD. JUCE's strings take
    their bytes as valid UTF-8 without a check, and walk past an invalid sequence's end. */
juce::String textFromBytes(const void* data, size_t size);

/** Receives a tool's output a line at a time, as it arrives (without the line's end). */
using LineCallback = std::function<void(const juce::String&)>;

/** Cuts bytes into lines and hands each complete line to a callback. */
class LineSplitter
{
public:
    explicit LineSplitter(LineCallback callback) : onLine(std::move(callback)) {}

    void feed(const char* data, size_t size);

    /** Hands on a last line that did not end before the output did. */
    void finish();

private:
    LineCallback onLine;
    std::string pending;
};

/** Keeps what a command-line tool wrote, up to a limit: the beginning and the end, with a note of how
    much was left out between them (the end holds the error message that explains a failure). */
class OutputCapture
{
public:
    static constexpr size_t defaultLimit = 256 * 1024;

    explicit OutputCapture(size_t limitInBytes = defaultLimit);

    void append(const void* data, size_t size);

    /** The kept text (textFromBytes: invalid bytes are replaced). */
    juce::String getText() const;

    /** Everything that arrived, including what was not kept. */
    juce::uint64 getTotalBytes() const { return total; }

    /** Whether text, as getText gave it, had its middle left out (it says so where the gap is). */
    static bool wasCut(const juce::String& text) { return text.contains(gapEnd); }

private:
    static constexpr const char* gapEnd = " bytes left out ...]";

    size_t limit;
    juce::MemoryBlock head;
    juce::MemoryBlock tail; // a ring of the latest bytes once the head is full
    size_t tailStart = 0;
    juce::uint64 total = 0;
};

/** What became of running a command-line tool: how it ended and what it wrote. */
struct ToolRun
{
    enum class Outcome
    {
        notAuthorized, // the administrator approval was not given: nothing ran
        notStarted,    // the tool could not be started
        exited,        // it ended by itself; status is its exit status
        signalled,     // a signal ended it; status is the signal's number
        lost           // it started, but how it ended cannot be told
    };

    Outcome outcome = Outcome::notStarted;
    int status = -1;
    juce::StringArray commandLine;
    juce::String output;

    /** What it wrote on standard error, when that was kept apart (runToolSeparately); else it is part of
        output. */
    juce::String errorOutput;

    /** It had not ended by the time limit (ScopedToolTimeLimit), and was ended: outcome then tells how. */
    bool timedOut = false;

    /** Only a tool that ended by itself with status 0, its output whole before the time limit, succeeded. */
    bool succeeded() const { return outcome == Outcome::exited && status == 0 && !timedOut; }

    /** "exit status 0", "ended by signal 9", "not started (…)" and so on. */
    juce::String describe() const;

    /** Why it did not start or how it was lost, when known (added to describe()). */
    juce::String reason;

    /** What became of the input it was to be sent (ToolInput), when not all of it went: "it is a FIFO,
        not a file" … Empty otherwise. */
    juce::String inputNote;

    /** The command line as a shell would read it, each argument quoted where needed. */
    static juce::String quoteCommandLine(const juce::StringArray& arguments);
};
