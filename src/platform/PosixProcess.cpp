#include "platform/PosixProcess.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "EngineGuard.h" // last: stops the build when a window header came before

ArgumentVector::ArgumentVector(const juce::StringArray& args)
{
    // All the copies first: a pointer into a string stays valid only once the strings stop moving.
    texts.reserve((size_t)args.size());

    for (auto& arg : args)
        texts.push_back(arg.toStdString());

    for (auto& text : texts)
        pointers.push_back(text.data());

    // exec and posix_spawn find the end of the vector by this null; size() counts texts and so
    // leaves it out.
    pointers.push_back(nullptr);
}

extern char** environ;

namespace
{
/** The time limit that ScopedToolTimeLimit set on this thread; 0: none. */
thread_local int toolTimeLimitMs = 0;

/** The program's limit for every tool that answers a question; 0: ToolTimeLimit::defaultMs. */
std::atomic<int> programToolTimeLimitMs{0};

/** How much of a child's output one look takes, at most, before the time limit is looked at again. */
constexpr size_t bytesPerLook = 1 << 20;

void setOutcome(ToolRun& run, int status)
{
    if (WIFEXITED(status))
    {
        run.outcome = ToolRun::Outcome::exited;
        run.status = WEXITSTATUS(status);
    }
    else
    {
        run.outcome = ToolRun::Outcome::signalled;
        run.status = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
}
} // namespace

int ToolTimeLimit::getMs()
{
    auto limit = programToolTimeLimitMs.load();
    return limit > 0 ? limit : defaultMs;
}

void ToolTimeLimit::setMs(int milliseconds)
{
    programToolTimeLimitMs = juce::jmax(0, milliseconds);
}

juce::String ToolTimeLimit::describe()
{
    auto ms = getMs();

    if (ms % 1000 != 0)
        return juce::String(ms) + " milliseconds";

    return juce::String(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

ScopedToolTimeLimit::ScopedToolTimeLimit() : previous(toolTimeLimitMs)
{
    if (toolTimeLimitMs <= 0)
        toolTimeLimitMs = ToolTimeLimit::getMs();
}

ScopedToolTimeLimit::ScopedToolTimeLimit(int milliseconds) : previous(toolTimeLimitMs)
{
    toolTimeLimitMs = juce::jmax(0, milliseconds);
}

ScopedToolTimeLimit::~ScopedToolTimeLimit()
{
    toolTimeLimitMs = previous;
}

bool drainDescriptor(int fd, const OutputSink& sink, size_t maxBytes)
{
    char buffer[16384];
    size_t taken = 0;

    while (taken < maxBytes)
    {
        auto got = read(fd, buffer, juce::jmin(sizeof(buffer), maxBytes - taken));

        if (got > 0)
        {
            taken += (size_t)got;

            if (sink != nullptr)
                sink(buffer, (size_t)got);

            continue;
        }

        if (got == 0)
            return false;

        if (errno == EINTR)
            continue;

        return errno == EAGAIN || errno == EWOULDBLOCK;
    }

    return true;
}

namespace
{
/** One of the child's outputs, read while it is open. */
struct Stream
{
    int fd;
    const OutputSink& sink;
    bool open;
};

bool anyOpen(const Stream (&streams)[2])
{
    for (auto& stream : streams)
        if (stream.open)
            return true;

    return false;
}

/** Between two looks: until output arrives, or 10 ms. */
void awaitOutput(const Stream (&streams)[2])
{
    pollfd watched[2];
    nfds_t count = 0;

    for (auto& stream : streams)
        if (stream.open)
            watched[count++] = {stream.fd, POLLIN, 0};

    if (count > 0)
    {
        poll(watched, count, 10);
    }
    else
    {
        timespec pause{0, 10000000};
        nanosleep(&pause, nullptr);
    }
}

/** A tool that has not answered by the time limit is ended with everything it started in its group (and
    waited for by the caller). Its group is its own: the program's is never signalled. */
void endAtTheLimit(pid_t pid, ToolRun& run, bool ownGroup, bool ended)
{
    run.timedOut = true;

    if (ownGroup)
        kill(-pid, SIGKILL);

    if (!ended)
        kill(pid, SIGKILL);
}
} // namespace

void waitDraining(pid_t pid, int fd, const OutputSink& sink, ToolRun& run, int errorFd,
                  const OutputSink& errorSink, bool ownGroup)
{
    Stream streams[] = {{fd, sink, fd >= 0}, {errorFd, errorSink, errorFd >= 0}};

    const auto limit = toolTimeLimitMs;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + limit;
    bool ended = false;

    for (;;)
    {
        if (limit > 0 && !run.timedOut && juce::Time::getMillisecondCounterHiRes() >= deadline)
            endAtTheLimit(pid, run, ownGroup, ended);

        for (auto& stream : streams)
            if (stream.open)
                stream.open = drainDescriptor(stream.fd, stream.sink, bytesPerLook);

        if (!ended)
        {
            int status = 0;
            const auto result = waitpid(pid, &status, WNOHANG);

            if (result == pid)
            {
                setOutcome(run, status);
                ended = true;
            }
            else if (result < 0 && errno != EINTR)
            {
                run.outcome = ToolRun::Outcome::lost;
                run.reason = "waiting failed: " + juce::String(std::strerror(errno));
                break;
            }
        }

        // Without a time limit the tool's own end is its answer's end; under one, the output must have
        // closed too (what its children still write belongs to the answer), or the limit must have come.
        if (ended && (limit <= 0 || run.timedOut || !anyOpen(streams)))
            break;

        awaitOutput(streams);
    }

    // What the tool wrote just before it ended. A descriptor may stay open (a process it started can
    // hold it), so this takes only what is there now.
    for (auto& stream : streams)
        if (stream.open)
            drainDescriptor(stream.fd, stream.sink, bytesPerLook);
}

namespace
{
/** Starts the program of arguments with its standard input from inputDescriptor (or /dev/null when it is
    negative) and its output and errors into the descriptors given; posix_spawn's answer, pid set where it
    started. */
int spawn(ArgumentVector& arguments, int inputDescriptor, int outputEnd, int errorEnd, bool ownGroup,
          pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputDescriptor, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    posix_spawn_file_actions_adddup2(&actions, outputEnd, 1);
    posix_spawn_file_actions_adddup2(&actions, errorEnd, 2);

    // Only standard input, output and error reach the program: whatever else this process holds open
    // (the install log, say) stays here. A tool under a time limit leads a process group of its own, so
    // that everything it starts can be ended with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = ownGroup ? POSIX_SPAWN_SETPGROUP : 0;
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_setflags(&attributes, flags);

    if (ownGroup)
        posix_spawnattr_setpgroup(&attributes, 0);

    auto spawned = posix_spawn(&pid, arguments.get()[0], &actions, &attributes, arguments.get(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}
} // namespace

void runProcessInto(const juce::StringArray& argv, const OutputSink& sink, ToolRun& run,
                    const OutputSink& errorSink, int inputDescriptor)
{
    run = {};
    run.commandLine = argv;

    if (argv.isEmpty() || !juce::File::isAbsolutePath(argv[0]))
    {
        run.reason = "not an absolute path";
        return;
    }

    ArgumentVector arguments(argv);

    int output[2];
    int errors[2] = {-1, -1};
    const bool separate = errorSink != nullptr;

    if (pipe(output) != 0 || (separate && pipe(errors) != 0))
    {
        run.reason = "no pipe: " + juce::String(std::strerror(errno));

        if (output[0] >= 0)
        {
            close(output[0]);
            close(output[1]);
        }

        return;
    }

    for (auto end : {output[0], output[1], errors[0], errors[1]})
        if (end >= 0)
            fcntl(end, F_SETFD, FD_CLOEXEC);

    const bool ownGroup = toolTimeLimitMs > 0;
    pid_t pid = 0;
    auto spawned =
        spawn(arguments, inputDescriptor, output[1], separate ? errors[1] : output[1], ownGroup, pid);
    close(output[1]);

    if (separate)
        close(errors[1]);

    if (spawned != 0)
    {
        close(output[0]);

        if (separate)
            close(errors[0]);

        run.reason = std::strerror(spawned);
        return;
    }

    for (auto end : {output[0], errors[0]})
        if (end >= 0)
            fcntl(end, F_SETFL, fcntl(end, F_GETFL, 0) | O_NONBLOCK);

    waitDraining(pid, output[0], sink, run, errors[0], errorSink, ownGroup);
    close(output[0]);

    if (separate)
        close(errors[0]);
}

ToolRun runTool(const juce::StringArray& argv)
{
    ToolRun run;
    OutputCapture capture;
    runProcessInto(
        argv, [&](const char* data, size_t size) { capture.append(data, size); }, run);
    // Set after the run, because runProcessInto begins by resetting the whole report.
    run.output = capture.getText();
    return run;
}

ToolRun runToolSeparately(const juce::StringArray& argv)
{
    ToolRun run;
    OutputCapture capture, errorCapture;
    runProcessInto(
        argv, [&](const char* data, size_t size) { capture.append(data, size); }, run,
        [&](const char* data, size_t size) { errorCapture.append(data, size); });
    run.output = capture.getText();
    run.errorOutput = errorCapture.getText();
    return run;
}

// env becomes the tool, so exit status and signal are the tool's own. A missing tool shows as
// env's exit status 127, though, not as a failed start, since it is env that is spawned.
juce::StringArray withFixedLanguage(const juce::StringArray& argv)
{
    juce::StringArray fixed{"/usr/bin/env", "LC_ALL=C"};
    fixed.addArray(argv);
    return fixed;
}

bool runProcess(const juce::StringArray& argv, ToolRun* report)
{
    auto run = runTool(argv);

    if (report != nullptr)
        *report = run;

    return run.succeeded();
}
