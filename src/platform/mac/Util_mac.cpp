// Runs a tool as administrator through Authorization Services: the system's dialog asks for an
// administrator's credentials, the service starts the tool, and the tool's process is waited for.
//
// The service forks this program and has its trampoline exec the tool in the forked child, so the tool
// is this program's own child; but it does not say which process that is (the communications pipe is
// one end of a socket pair whose owner nobody sets). So the tool is started through a shell that first
// writes its process id, then execs the tool in place: waitpid on that id gives the tool's own status.

#include "platform/PosixProcess.h"
#include "platform/Util.h"

#include <Security/Authorization.h>
#include <Security/AuthorizationTags.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <vector>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
OSStatus executeWithPrivileges(AuthorizationRef authorization, const char* tool, char* const* arguments,
                               FILE** pipe)
{
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#endif
    return AuthorizationExecuteWithPrivileges(authorization, tool, kAuthorizationFlagDefaults, arguments,
                                              pipe);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
}

/** Blocks SIGPIPE on this thread for its lifetime, and takes back one that arrived meanwhile. The service
    writes the authorization to its helper through a pipe; a helper that fails and ends first would make
    that write end this whole program. */
class ScopedNoBrokenPipeSignal
{
public:
    ScopedNoBrokenPipeSignal()
    {
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    }

    ~ScopedNoBrokenPipeSignal()
    {
        sigset_t pending;
        sigpending(&pending);

        if (sigismember(&pending, SIGPIPE) == 1)
        {
            int taken = 0;
            sigwait(&pipeSignal, &taken);
        }

        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

private:
    sigset_t pipeSignal{}, previous{};
};

bool isRefusal(OSStatus status)
{
    return status == errAuthorizationCanceled || status == errAuthorizationDenied ||
           status == errAuthorizationInteractionNotAllowed;
}

} // namespace

bool runWithPermissions(juce::String tool, juce::StringArray args, ToolRun* report,
                        const std::function<void()>& started, const LineCallback& onLine,
                        const ToolInput& input)
{
    ToolRun run;
    OutputCapture capture;
    InputFeeder feeder(input);
    LineSplitter lines(feeder.watch(onLine));
    StartAnnouncement announcement(capture, [&](const char* data, size_t size) { lines.feed(data, size); });

    auto starterArgs = announcingStart(tool, args, input.isGiven());
    run.commandLine = starterArgs;
    run.commandLine.insert(0, privilegedStarter);

    auto finish = [&]
    {
        run.output = capture.getText();

        if (report != nullptr)
            *report = run;

        return run.succeeded();
    };

    if (!juce::File::isAbsolutePath(tool))
    {
        run.reason = "not an absolute path";
        return finish();
    }

    ArgumentVector arguments(starterArgs);

    const char* toolPath = tool.toRawUTF8();
    AuthorizationItem item{kAuthorizationRightExecute, tool.getNumBytesAsUTF8(), const_cast<char*>(toolPath),
                           0};
    AuthorizationRights rights{1, &item};

    AuthorizationRef authorization = nullptr;
    auto status = AuthorizationCreate(nullptr, kAuthorizationEmptyEnvironment, kAuthorizationFlagDefaults,
                                      &authorization);

    if (status != errAuthorizationSuccess)
    {
        run.reason = "AuthorizationCreate failed with " + juce::String(status);
        return finish();
    }

    // The system's dialog, when it is needed, is up during this call.
    const AuthorizationFlags flags = kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights |
                                     kAuthorizationFlagPreAuthorize;
    status = AuthorizationCopyRights(authorization, &rights, kAuthorizationEmptyEnvironment, flags, nullptr);

    if (status != errAuthorizationSuccess)
    {
        AuthorizationFree(authorization, kAuthorizationFlagDefaults);
        run.outcome = isRefusal(status) ? ToolRun::Outcome::notAuthorized : ToolRun::Outcome::notStarted;
        run.reason = "AuthorizationCopyRights answered " + juce::String(status);
        return finish();
    }

    // The service forks this process: without this, the root shell would inherit every file this
    // program has open.
    closeDescriptorsOnExec();

    FILE* pipe = nullptr;
    {
        ScopedNoBrokenPipeSignal noBrokenPipeSignal;
        status = executeWithPrivileges(authorization, privilegedStarter, arguments.get(), &pipe);
    }

    // From here on no authorization is held; the tool keeps running.
    AuthorizationFree(authorization, kAuthorizationFlagDefaults);

    if (status != errAuthorizationSuccess || pipe == nullptr)
    {
        // When the service's own helper failed, that helper has exited without being reaped, and the
        // service does not say which process it was; it goes when the program ends.
        run.reason = "AuthorizationExecuteWithPrivileges answered " + juce::String(status);
        return finish();
    }

    // The socket carries the tool's output to the program and, when it asks for it, its input (ToolInput)
    // from the program; no other program this one starts gets it.
    const int fd = fileno(pipe);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    feeder.attach(fd, false);
    auto feed = [&](const char* data, size_t size) { announcement.feed(data, size); };

    // First the shell's announcement: which process the tool is.
    for (bool open = true; open && !announcement.wasSeen();)
    {
        open = drainDescriptor(fd, feed);

        if (open && !announcement.wasSeen())
        {
            pollfd watched{fd, POLLIN, 0};
            poll(&watched, 1, 100);
        }
    }

    if (!announcement.wasSeen())
    {
        announcement.finish();
        fclose(pipe);
        run.outcome = ToolRun::Outcome::lost;
        run.reason = "the starting shell ended before it said which process it is";
        return finish();
    }

    if (started != nullptr)
        started();

    // Then the tool's output, read all along so that it never blocks, until the tool itself has ended.
    waitDraining(announcement.getPid(), fd, feed, run);
    feeder.finish();
    run.inputNote = feeder.getNote();
    announcement.finish();
    lines.finish();
    fclose(pipe);
    return finish();
}
