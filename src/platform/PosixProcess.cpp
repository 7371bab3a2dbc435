#include "platform/PosixProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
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

    pointers.push_back(nullptr);
}

extern char** environ;

namespace
{
/** The time limit that ScopedToolTimeLimit set on this thread; 0: none. */
thread_local int toolTimeLimitMs = 0;
} // namespace

ScopedToolTimeLimit::ScopedToolTimeLimit(int milliseconds) : previous(toolTimeLimitMs)
{
    toolTimeLimitMs = milliseconds;
}

ScopedToolTimeLimit::~ScopedToolTimeLimit()
{
    toolTimeLimitMs = previous;
}

bool drainDescriptor(int fd, const OutputSink& sink)
{
    char buffer[16384];

    for (;;)
    {
        auto got = read(fd, buffer, sizeof(buffer));

        if (got > 0)
        {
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
}

void waitDraining(pid_t pid, int fd, const OutputSink& sink, ToolRun& run)
{
    bool open = fd >= 0;
    const auto limit = toolTimeLimitMs;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + limit;

    for (;;)
    {
        // A tool that has not ended by the time limit is ended (and waited for, below).
        if (limit > 0 && !run.timedOut && juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            run.timedOut = true;
            kill(pid, SIGKILL);
        }

        if (open)
            open = drainDescriptor(fd, sink);

        int status = 0;
        const auto result = waitpid(pid, &status, WNOHANG);

        if (result == pid)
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

            break;
        }

        if (result < 0 && errno != EINTR)
        {
            run.outcome = ToolRun::Outcome::lost;
            run.reason = "waiting failed: " + juce::String(std::strerror(errno));
            break;
        }

        // Between two looks: until output arrives, or 10 ms.
        if (open)
        {
            pollfd watched{fd, POLLIN, 0};
            poll(&watched, 1, 10);
        }
        else
        {
            timespec pause{0, 10000000};
            nanosleep(&pause, nullptr);
        }
    }

    // What the tool wrote just before it ended. The descriptor may stay open (a process it started can
    // hold it), so this takes only what is there now.
    if (open)
        drainDescriptor(fd, sink);
}

void runProcessInto(const juce::StringArray& argv, const OutputSink& sink, ToolRun& run, int errorDescriptor,
                    int inputDescriptor)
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

    if (pipe(output) != 0)
    {
        run.reason = "no pipe: " + juce::String(std::strerror(errno));
        return;
    }

    fcntl(output[0], F_SETFD, FD_CLOEXEC);
    fcntl(output[1], F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputDescriptor, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errorDescriptor >= 0 ? errorDescriptor : output[1], 2);

    // Only standard input, output and error reach the program: whatever else this process holds open
    // (the install log, say) stays here.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
#if defined(__APPLE__)
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_CLOEXEC_DEFAULT);
#else
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    pid_t pid = 0;
    auto spawned = posix_spawn(&pid, arguments.get()[0], &actions, &attributes, arguments.get(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);

    if (spawned != 0)
    {
        close(output[0]);
        run.reason = std::strerror(spawned);
        return;
    }

    fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL, 0) | O_NONBLOCK);
    waitDraining(pid, output[0], sink, run);
    close(output[0]);
}

ToolRun runTool(const juce::StringArray& argv)
{
    ToolRun run;
    OutputCapture capture;
    runProcessInto(
        argv, [&](const char* data, size_t size) { capture.append(data, size); }, run);
    run.output = capture.getText();
    return run;
}

ToolRun runToolSeparately(const juce::StringArray& argv)
{
    // Standard error goes to a temporary file that no name leads to, read once the tool has ended.
    std::unique_ptr<FILE, decltype(&fclose)> errors(tmpfile(), &fclose);

    if (errors == nullptr)
        return runTool(argv);

    auto fd = fileno(errors.get());
    fcntl(fd, F_SETFD, FD_CLOEXEC);

    ToolRun run;
    OutputCapture capture, errorCapture;
    runProcessInto(
        argv, [&](const char* data, size_t size) { capture.append(data, size); }, run, fd);
    run.output = capture.getText();

    char buffer[16384];
    lseek(fd, 0, SEEK_SET);

    for (ssize_t got; (got = read(fd, buffer, sizeof(buffer))) > 0;)
        errorCapture.append(buffer, (size_t)got);

    run.errorOutput = errorCapture.getText();
    return run;
}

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

juce::StringArray announcingStart(const juce::String& tool, const juce::StringArray& args, bool keepInput)
{
    juce::StringArray argv{
        "-p", "-c",
        keepInput ? "echo $$; exec \"$0\" \"$@\" 2>&1" : "echo $$; exec \"$0\" \"$@\" </dev/null 2>&1", tool};
    argv.addArray(args);
    return argv;
}

bool runAnnounced(const juce::StringArray& prefix, const juce::String& tool, const juce::StringArray& args,
                  ToolRun& run, const std::function<void()>& started, const LineCallback& onLine,
                  const ToolInput& input)
{
    OutputCapture capture;
    InputFeeder feeder(input);
    LineSplitter lines(feeder.watch(onLine));
    StartAnnouncement announcement(capture, [&](const char* data, size_t size) { lines.feed(data, size); });

    auto argv = prefix;
    argv.add(privilegedStarter);
    argv.addArray(announcingStart(tool, args, input.isGiven()));
    const auto toolInput = feeder.makePipe();

    runProcessInto(
        argv,
        [&](const char* data, size_t size)
        {
            auto before = announcement.wasSeen();
            announcement.feed(data, size);

            if (!before && announcement.wasSeen() && started != nullptr)
                started();
        },
        run, -1, toolInput);

    if (toolInput >= 0)
        close(toolInput);

    feeder.finish();
    run.inputNote = feeder.getNote();
    announcement.finish();
    lines.finish();
    run.output = capture.getText();
    return announcement.wasSeen();
}

void StartAnnouncement::feed(const char* data, size_t size)
{
    while (!wasSeen() && size > 0)
    {
        auto* end = static_cast<const char*>(std::memchr(data, '\n', size));

        if (end == nullptr)
        {
            line.append(data, size);
            return;
        }

        line.append(data, (size_t)(end - data));
        size -= (size_t)(end - data) + 1;
        data = end + 1;

        auto digits =
            !line.empty() && line.size() < 12 && line.find_first_not_of("0123456789") == std::string::npos;

        if (digits && std::stol(line) > 0)
        {
            pid = (pid_t)std::stol(line);
        }
        else
        {
            // Not the announcement: something the starter itself wrote.
            line += '\n';
            keep(line.data(), line.size(), false);
        }

        line.clear();
    }

    if (size > 0)
        keep(data, size, true);
}

void StartAnnouncement::keep(const char* data, size_t size, bool fromTool)
{
    capture.append(data, size);

    if (fromTool && forward != nullptr)
        forward(data, size);
}

void StartAnnouncement::finish()
{
    keep(line.data(), line.size(), false);
    line.clear();
}

void closeDescriptorsOnExec()
{
    // The descriptors are listed first and changed after the listing is closed.
    std::vector<int> descriptors;

    if (auto* folder = opendir("/dev/fd"))
    {
        const auto own = dirfd(folder);

        while (auto* entry = readdir(folder))
        {
            auto name = juce::String(entry->d_name);

            if (name.containsOnly("0123456789") && name.isNotEmpty() && name.getIntValue() > 2 &&
                name.getIntValue() != own)
                descriptors.push_back(name.getIntValue());
        }

        closedir(folder);
    }

    for (auto fd : descriptors)
    {
        auto flags = fcntl(fd, F_GETFD);

        if (flags >= 0)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}
