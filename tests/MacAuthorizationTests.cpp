// The macOS privileged runner, compiled here against the project's declarations of Authorization
// Services and run against link-time stand-ins of its four functions. The stand-in of the privileged
// start forks the tool with a pipe to its standard output and makes the child the pipe's owner, which is
// what the runner reads back to find the tool's process.

#include "Util.h"

#include <Security/Authorization.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
struct StandIns
{
    OSStatus createAnswer = errAuthorizationSuccess;
    OSStatus copyRightsAnswer = errAuthorizationSuccess;
    OSStatus executeAnswer = errAuthorizationSuccess;

    int creates = 0, copies = 0, executes = 0, frees = 0;
    std::vector<AuthorizationFlags> freeFlags;
    bool freedAReferenceNotCreated = false;

    // What the runner asked for.
    AuthorizationFlags createFlags = 99, copyFlags = 0, executeOptions = 99;
    bool createHadRightsOrEnvironment = true, copyHadEnvironment = true, copyAskedForOutput = true;
    std::string rightName, rightValue;
    size_t rightValueLength = 0;
    UInt32 rightCount = 0, rightFlags = 99;
    std::string tool;
    std::vector<std::string> arguments;
    bool pipeWasNullOnEntry = false;
    pid_t child = -1;
    pid_t ownerOverride = 0; // when set, the pipe names this process instead of the tool
} standIns;

// Its address gives the reference a distinct non-null value to compare with; nothing here reads
// through it.
int referenceTarget;
const AuthorizationRef theReference = reinterpret_cast<AuthorizationRef>(&referenceTarget);
} // namespace

extern "C" OSStatus AuthorizationCreate(const AuthorizationRights* rights,
                                        const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                                        AuthorizationRef* authorization)
{
    ++standIns.creates;
    standIns.createFlags = flags;
    standIns.createHadRightsOrEnvironment = rights != nullptr || environment != nullptr;

    // A refused creation leaves the caller's reference as it was.
    if (standIns.createAnswer != errAuthorizationSuccess)
        return standIns.createAnswer;

    *authorization = theReference;
    return errAuthorizationSuccess;
}

extern "C" OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                            const AuthorizationEnvironment* environment,
                                            AuthorizationFlags flags, AuthorizationRights** authorizedRights)
{
    ++standIns.copies;
    EXPECT_EQ(authorization, theReference);
    standIns.copyFlags = flags;
    standIns.copyHadEnvironment = environment != nullptr;
    standIns.copyAskedForOutput = authorizedRights != nullptr;
    standIns.rightCount = rights->count;

    // Item 0 exists only when the count is above zero; further items would show in the count
    // alone.
    if (rights->count > 0)
    {
        auto& item = rights->items[0];
        standIns.rightName = item.name;
        standIns.rightValueLength = item.valueLength;
        // The value is copied by its stated length, since it need not end in a null byte.
        standIns.rightValue.assign(static_cast<const char*>(item.value), item.valueLength);
        standIns.rightFlags = item.flags;
    }

    return standIns.copyRightsAnswer;
}

extern "C" OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                                       AuthorizationFlags options, char* const* arguments,
                                                       FILE** communicationsPipe)
{
    ++standIns.executes;
    EXPECT_EQ(authorization, theReference);
    standIns.executeOptions = options;
    standIns.tool = pathToTool;
    standIns.arguments.clear();
    for (auto* argument = arguments; *argument != nullptr; ++argument)
        standIns.arguments.push_back(*argument);
    standIns.pipeWasNullOnEntry = *communicationsPipe == nullptr;

    if (standIns.executeAnswer != errAuthorizationSuccess)
        return standIns.executeAnswer;

    int ends[2];
    if (pipe(ends) != 0)
        return errAuthorizationInternal;

    auto child = fork();

    if (child == 0)
    {
        // The write end must be on standard output before the originals are closed; a read end
        // left open in the tool would keep the pipe alive after the runner stops reading.
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        // The caller's list leaves out the tool's name, so it is put first here: {"-c", "exit 0"}
        // becomes /bin/sh, -c, exit 0, null.
        std::vector<char*> argv{const_cast<char*>(pathToTool)};
        for (auto* argument = arguments; *argument != nullptr; ++argument)
            argv.push_back(*argument);
        argv.push_back(nullptr);
        execv(pathToTool, argv.data());
        // Reached when execv fails. _exit ends the copy at once, without running the test
        // program's exit handlers or flushing its buffers a second time.
        _exit(127);
    }

    // With the parent's write end still open, reading the pipe would not come to its end when the
    // tool exits.
    close(ends[1]);
    fcntl(ends[0], F_SETOWN, standIns.ownerOverride != 0 ? standIns.ownerOverride : child);
    standIns.child = child;
    *communicationsPipe = fdopen(ends[0], "r");
    return errAuthorizationSuccess;
}

extern "C" OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags)
{
    ++standIns.frees;
    standIns.freeFlags.push_back(flags);
    if (authorization != theReference)
        standIns.freedAReferenceNotCreated = true;
    return errAuthorizationSuccess;
}

class MacRunner : public ::testing::Test
{
protected:
    void SetUp() override { standIns = {}; }
};

TEST_F(MacRunner, CreationFailingStartsNothing)
{
    standIns.createAnswer = errAuthorizationInternal;
    EXPECT_FALSE(runWithPermissions("/bin/true", {}));
    EXPECT_EQ(standIns.copies, 0);
    EXPECT_EQ(standIns.executes, 0);
    EXPECT_EQ(standIns.frees, 0) << "there is no reference to release";
}

TEST_F(MacRunner, CancelledOrRefusedDialogNeverStartsTheTool)
{
    // Creation has succeeded in both cases, so exactly one release is due although the tool does
    // not start.
    for (auto answer : {errAuthorizationCanceled, errAuthorizationDenied})
    {
        SCOPED_TRACE(answer);
        standIns = {};
        standIns.copyRightsAnswer = answer;
        EXPECT_FALSE(runWithPermissions("/bin/true", {}));
        EXPECT_EQ(standIns.executes, 0);
        EXPECT_EQ(standIns.frees, 1);
    }
}

TEST_F(MacRunner, StartFailingIsFalse)
{
    standIns.executeAnswer = errAuthorizationToolExecuteFailure;
    EXPECT_FALSE(runWithPermissions("/bin/true", {}));
    EXPECT_EQ(standIns.executes, 1);
    EXPECT_EQ(standIns.frees, 1);
}

TEST_F(MacRunner, AsksForTheAdministratorRightToRunThisTool)
{
    juce::String tool = juce::CharPointer_UTF8("/Applications/T\xc3\xb6ols/sh");
    // Cancelling ends the run after the rights request, so the tool's path need not exist.
    standIns.copyRightsAnswer = errAuthorizationCanceled;
    runWithPermissions(tool, {"-e", "script"});

    EXPECT_EQ(standIns.createFlags, 0u);
    EXPECT_FALSE(standIns.createHadRightsOrEnvironment);
    // 19 is 1 + 2 + 16: interaction allowed, extend rights and preauthorize.
    EXPECT_EQ(standIns.copyFlags, 19u);
    EXPECT_FALSE(standIns.copyHadEnvironment);
    EXPECT_FALSE(standIns.copyAskedForOutput);
    EXPECT_EQ(standIns.rightCount, 1u);
    EXPECT_EQ(standIns.rightName, "system.privilege.admin");
    EXPECT_EQ(standIns.rightValue, "/Applications/T\xc3\xb6ols/sh");
    // The path has 22 characters, but the ö takes two bytes in UTF-8, which makes 23.
    EXPECT_EQ(standIns.rightValueLength, 23u) << "the length of the UTF-8 bytes, without a terminator";
    EXPECT_EQ(standIns.rightFlags, 0u);
}

TEST_F(MacRunner, ExitStatusDecides)
{
    struct Case
    {
        const char* name;
        juce::StringArray args;
        bool expected;
    };

    // Real shells run here. A signal leaves no exit status, so it has to count as failure;
    // 3,000,000 bytes are more than a pipe holds, so a runner that waited without reading would
    // hang on the chatty tool.
    const Case cases[] = {
        {"exit 0", {"-c", "exit 0"}, true},
        {"exit 1", {"-c", "exit 1"}, false},
        {"exit 256 wraps to 0 in the shell, 3 does not", {"-c", "exit 3"}, false},
        {"killed by a signal", {"-c", "kill -9 $$"}, false},
        {"stopped short by SIGTERM", {"-c", "kill -15 $$"}, false},
        {"chatty tool", {"-c", "head -c 3000000 /dev/zero; exit 0"}, true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        standIns = {};
        EXPECT_EQ(runWithPermissions("/bin/sh", c.args), c.expected);
        EXPECT_EQ(standIns.executes, 1);
        EXPECT_EQ(standIns.frees, 1);
        EXPECT_EQ(standIns.freeFlags, std::vector<AuthorizationFlags>{kAuthorizationFlagDefaults});
        EXPECT_FALSE(standIns.freedAReferenceNotCreated);
        EXPECT_EQ(standIns.executeOptions, 0u);
        EXPECT_TRUE(standIns.pipeWasNullOnEntry);
        // WNOHANG tells the states apart: 0 would mean still running and the child's id an
        // unreaped exit, while -1 means there is no such child any more.
        EXPECT_EQ(waitpid(standIns.child, nullptr, WNOHANG), -1) << "the child has been reaped";
    }
}

TEST_F(MacRunner, ArgumentVectorIsNullTerminatedWithoutTheToolName)
{
    EXPECT_TRUE(runWithPermissions("/bin/true", {}));
    EXPECT_EQ(standIns.tool, "/bin/true");
    EXPECT_TRUE(standIns.arguments.empty());

    standIns = {};
    // With sh -c, the word after the script becomes $0, so the shell itself succeeds only when the
    // two words arrive as one argument.
    EXPECT_TRUE(runWithPermissions("/bin/sh", {"-c", "test \"$0\" = 'two words'", "two words"}));
    EXPECT_EQ(standIns.arguments, (std::vector<std::string>{"-c", "test \"$0\" = 'two words'", "two words"}));
}

TEST_F(MacRunner, WaitingThatFailsIsFalse)
{
    // The pipe names a process that is not our child, so waitpid fails at once.
    standIns.ownerOverride = 1;
    EXPECT_FALSE(runWithPermissions("/bin/sh", {"-c", "exit 0"}));
    EXPECT_EQ(standIns.frees, 1);
    // The override hid the real child from the runner, so the test collects it here.
    waitpid(standIns.child, nullptr, 0);
}
