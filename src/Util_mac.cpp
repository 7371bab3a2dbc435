// Runs a tool as administrator through Authorization Services: the system's dialog asks for an
// administrator's credentials, the service starts the tool, and the tool's process is waited for.

#include "Util.h"

#include <Security/Authorization.h>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
/** Reads and drops whatever the tool wrote to its end of the pipe, so that it can never block on a full
    pipe. Returns false once the tool has closed its end. */
bool drainPipe(int fd)
{
    char buffer[4096];

    for (;;)
    {
        auto got = read(fd, buffer, sizeof(buffer));

        if (got > 0)
            continue;

        if (got == 0)
            return false;

        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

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
} // namespace

bool runWithPermissions(juce::String tool, juce::StringArray args)
{
    std::vector<char*> arguments;

    for (auto& arg : args)
        arguments.push_back(const_cast<char*>(arg.toRawUTF8()));

    arguments.push_back(nullptr);

    const char* toolPath = tool.toRawUTF8();
    AuthorizationItem item{kAuthorizationRightExecute, tool.getNumBytesAsUTF8(), const_cast<char*>(toolPath),
                           0};
    AuthorizationRights rights{1, &item};

    AuthorizationRef authorization = nullptr;

    if (AuthorizationCreate(nullptr, kAuthorizationEmptyEnvironment, kAuthorizationFlagDefaults,
                            &authorization) != errAuthorizationSuccess)
        return false;

    const AuthorizationFlags flags = kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights |
                                     kAuthorizationFlagPreAuthorize;

    if (AuthorizationCopyRights(authorization, &rights, kAuthorizationEmptyEnvironment, flags, nullptr) !=
        errAuthorizationSuccess)
    {
        AuthorizationFree(authorization, kAuthorizationFlagDefaults);
        return false;
    }

    FILE* pipe = nullptr;

    if (executeWithPrivileges(authorization, toolPath, arguments.data(), &pipe) != errAuthorizationSuccess)
    {
        AuthorizationFree(authorization, kAuthorizationFlagDefaults);
        return false;
    }

    const int fd = pipe != nullptr ? fileno(pipe) : -1;
    const pid_t pid = fd >= 0 ? (pid_t)fcntl(fd, F_GETOWN, 0) : -1;

    AuthorizationFree(authorization, kAuthorizationFlagDefaults);

    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);

    bool succeeded = false;
    bool pipeOpen = fd >= 0;

    if (pid > 0)
    {
        int status = 0;

        for (;;)
        {
            if (pipeOpen)
                pipeOpen = drainPipe(fd);

            const pid_t result = waitpid(pid, &status, WNOHANG);

            if (result == 0 || (result < 0 && errno == EINTR))
            {
                timespec pause{0, 10000000};
                nanosleep(&pause, nullptr);
                continue;
            }

            succeeded = result == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            break;
        }
    }
    else
    {
        // The tool's process is unknown, so its status is too: wait until it has closed its end of the
        // pipe, then report failure rather than a success that cannot be told.
        while (pipeOpen)
        {
            pipeOpen = drainPipe(fd);
            timespec pause{0, 10000000};
            nanosleep(&pause, nullptr);
        }
    }

    if (pipe != nullptr)
        fclose(pipe);

    return succeeded;
}
