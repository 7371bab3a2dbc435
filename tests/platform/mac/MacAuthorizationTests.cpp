// The macOS privileged runner, compiled here against the project's declarations of Authorization
// Services and run against link-time stand-ins of its four functions. (One file: every case needs the
// stand-ins, which come first.)
//
// The stand-in of the privileged start follows Apple's Security sources
// (OSX/libsecurity_authorization/lib/trampolineClient.cpp and the trampoline it execs) and the facts
// in macos-api.md section 0, not what would be convenient:
// - options other than 0 are refused with errAuthorizationInvalidFlags;
// - the communications "pipe", when asked for, is one end of socketpair(AF_UNIX, SOCK_STREAM), returned
//   as fdopen(socket, "r+"); nobody sets its owner, so F_GETOWN on it answers 0; when it is not asked
//   for, the tool's standard input and output are /dev/null;
// - the caller forks; in the child the socket becomes standard input and output, standard error stays
//   the caller's, and the tool is exec'd in that same process (so it is the caller's own child), with
//   the caller's environment plus __AUTHORIZATION and _BASH_IMPLICIT_DASH_PEE=-p;
// - the authorization's external form reaches the tool through a data pipe whose reading end stays open
//   in it, named by __AUTHORIZATION ("auth <fd>"; trampolineServer.cpp reads it from there); everything
//   else the caller holds open and not closed on exec reaches the tool too (the fork copies it);
// - the call returns once the exec succeeded (a notify pipe closes on exec), or
//   errAuthorizationToolExecuteFailure when it did not, leaving the failed child unreaped;
// - the tool runs with effective user root but the user's real user id (modelled here when the tests
//   run as root: the real user becomes "nobody").

#include "engine/administrator/AdministratorScript.h"
#include "platform/PosixProcess.h"
#include "platform/Util.h"
#include "support/ToolInputCases.h"

#include <Security/Authorization.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr uid_t nobody = 65534;

struct StandIns
{
    OSStatus createAnswer = errAuthorizationSuccess;
    OSStatus copyRightsAnswer = errAuthorizationSuccess;
    bool trampolineFails = false; // the service's own exec fails
    bool shellEndsAtOnce = false; // what is started ends before it writes anything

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
    int ownerOfPipe = -1;
    int authorizationDescriptor = -1;
} standIns;

int referenceTarget;
const AuthorizationRef theReference = reinterpret_cast<AuthorizationRef>(&referenceTarget);

/** True when this process has no child left, running or ended. */
bool noChildRemains()
{
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}
} // namespace

extern "C" OSStatus AuthorizationCreate(const AuthorizationRights* rights,
                                        const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                                        AuthorizationRef* authorization)
{
    ++standIns.creates;
    standIns.createFlags = flags;
    standIns.createHadRightsOrEnvironment = rights != nullptr || environment != nullptr;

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

    if (rights->count > 0)
    {
        auto& item = rights->items[0];
        standIns.rightName = item.name;
        standIns.rightValueLength = item.valueLength;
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
    standIns.pipeWasNullOnEntry = communicationsPipe != nullptr && *communicationsPipe == nullptr;

    if (options != 0)
        return errAuthorizationInvalidFlags;

    // Everything the child needs is made before the fork: it may not allocate afterwards.
    std::vector<char*> argv{const_cast<char*>(pathToTool)};
    for (auto* argument = arguments; *argument != nullptr; ++argument)
        argv.push_back(*argument);
    argv.push_back(nullptr);

    int dataPipe[2];

    if (pipe(dataPipe) != 0)
        return errAuthorizationToolExecuteFailure;

    static char authorizationVariable[32];
    snprintf(authorizationVariable, sizeof(authorizationVariable), "__AUTHORIZATION=auth %d", dataPipe[0]);
    standIns.authorizationDescriptor = dataPipe[0];
    static char dashPee[] = "_BASH_IMPLICIT_DASH_PEE=-p";
    std::vector<char*> environment;
    for (auto** variable = environ; *variable != nullptr; ++variable)
        environment.push_back(*variable);
    environment.push_back(authorizationVariable);
    environment.push_back(dashPee);
    environment.push_back(nullptr);

    static char trueTool[] = "/bin/true";
    char* const endsAtOnce[] = {trueTool, nullptr};
    const char* executed = standIns.trampolineFails   ? "/nonexistent/security_authtrampoline"
                           : standIns.shellEndsAtOnce ? trueTool
                                                      : pathToTool;
    auto* executedArgs = standIns.shellEndsAtOnce ? endsAtOnce : argv.data();
    const bool dropRealUser = geteuid() == 0;

    int notify[2];
    int comm[2] = {-1, -1};

    if (pipe(notify) != 0)
    {
        close(dataPipe[0]);
        close(dataPipe[1]);
        return errAuthorizationToolExecuteFailure;
    }

    if (communicationsPipe != nullptr && socketpair(AF_UNIX, SOCK_STREAM, 0, comm) != 0)
    {
        close(notify[0]);
        close(notify[1]);
        close(dataPipe[0]);
        close(dataPipe[1]);
        return errAuthorizationToolExecuteFailure;
    }

    auto child = fork();

    if (child < 0)
        return errAuthorizationToolExecuteFailure;

    if (child == 0)
    {
        close(notify[0]);
        close(dataPipe[1]);

        if (communicationsPipe != nullptr)
        {
            close(comm[0]);
            dup2(comm[1], 0);
            close(comm[1]);
        }
        else
        {
            close(0);
            open("/dev/null", O_RDWR);
        }

        dup2(0, 1);
        fcntl(notify[1], F_SETFD, FD_CLOEXEC);

        if (dropRealUser)
            setresuid(nobody, 0, 0);

        execve(executed, executedArgs, environment.data());

        OSStatus error = errAuthorizationToolExecuteFailure;
        [[maybe_unused]] auto written = write(notify[1], &error, sizeof(error));
        _exit(1);
    }

    standIns.child = child;
    close(notify[1]);
    close(dataPipe[0]);

    // A helper that fails ends at once; at worst before the external form is written to it (the race in
    // Apple's code): then the write hits a pipe that nobody reads.
    if (standIns.trampolineFails)
    {
        siginfo_t ended{};
        waitid(P_PID, (id_t)child, &ended, WEXITED | WNOWAIT);
    }

    // The external form (its size; the contents do not matter here).
    const char externalForm[32] = {};
    [[maybe_unused]] auto sent = write(dataPipe[1], externalForm, sizeof(externalForm));
    close(dataPipe[1]);

    if (communicationsPipe != nullptr)
        close(comm[1]);

    OSStatus status = errAuthorizationSuccess;
    auto got = read(notify[0], &status, sizeof(status));
    close(notify[0]);

    if (got != 0)
    {
        // The failed child is not reaped here, as on macOS.
        if (communicationsPipe != nullptr)
            close(comm[0]);
        return got == sizeof(status) ? status : errAuthorizationToolEnvironmentError;
    }

    if (communicationsPipe != nullptr)
    {
        standIns.ownerOfPipe = fcntl(comm[0], F_GETOWN, 0);
        *communicationsPipe = fdopen(comm[0], "r+");
    }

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
    void SetUp() override
    {
        standIns = {};
        ASSERT_TRUE(noChildRemains());
    }

    /** The run's report, with started counted. */
    bool run(const juce::String& tool, const juce::StringArray& args)
    {
        return runWithPermissions(tool, args, &report, [this] { ++starts; });
    }

    ToolRun report;
    int starts = 0;
};

TEST_F(MacRunner, TheStandInOfThePrivilegedStartBehavesAsMacOSDoes)
{
    // What the runner relies on, checked on the stand-in itself: no owner on the socket, options refused.
    AuthorizationRef reference = theReference;
    FILE* pipe = nullptr;
    char* arguments[] = {nullptr};

    EXPECT_EQ(AuthorizationExecuteWithPrivileges(reference, "/bin/true", 1, arguments, &pipe),
              errAuthorizationInvalidFlags);
    EXPECT_EQ(AuthorizationExecuteWithPrivileges(reference, "/bin/true", 0, arguments, &pipe),
              errAuthorizationSuccess);
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(standIns.ownerOfPipe, 0) << "F_GETOWN cannot tell the tool's process";
    fclose(pipe);
    waitpid(standIns.child, nullptr, 0);
}

TEST_F(MacRunner, CreationFailingStartsNothing)
{
    standIns.createAnswer = errAuthorizationInternal;
    EXPECT_FALSE(run("/bin/true", {}));
    EXPECT_EQ(report.outcome, ToolRun::Outcome::notStarted);
    EXPECT_EQ(standIns.copies, 0);
    EXPECT_EQ(standIns.executes, 0);
    EXPECT_EQ(standIns.frees, 0) << "there is no reference to release";
}

TEST_F(MacRunner, AsksForTheAdministratorRightToRunThisTool)
{
    juce::String tool = juce::CharPointer_UTF8("/Applications/T\xc3\xb6ols/sh");
    standIns.copyRightsAnswer = errAuthorizationCanceled;
    run(tool, {"-e", "script"});

    EXPECT_EQ(standIns.createFlags, 0u);
    EXPECT_FALSE(standIns.createHadRightsOrEnvironment);
    EXPECT_EQ(standIns.copyFlags, 19u);
    EXPECT_FALSE(standIns.copyHadEnvironment);
    EXPECT_FALSE(standIns.copyAskedForOutput);
    EXPECT_EQ(standIns.rightCount, 1u);
    EXPECT_EQ(standIns.rightName, "system.privilege.admin");
    EXPECT_EQ(standIns.rightValue, "/Applications/T\xc3\xb6ols/sh");
    EXPECT_EQ(standIns.rightValueLength, 23u) << "the length of the UTF-8 bytes, without a terminator";
    EXPECT_EQ(standIns.rightFlags, 0u);
}

TEST_F(MacRunner, EachWayOfEndingIsToldByTheToolsOwnStatus)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        juce::String tool;
        juce::StringArray args;
        bool expected;
        ToolRun::Outcome outcome;
        int status;
        int startsExpected;
    };

    const Case cases[] = {
        {"status 0", [] {}, "/bin/sh", {"-c", "exit 0"}, true, ToolRun::Outcome::exited, 0, 1},
        {"status 3", [] {}, "/bin/sh", {"-c", "exit 3"}, false, ToolRun::Outcome::exited, 3, 1},
        {"killed by a signal",
         [] {},
         "/bin/sh",
         {"-c", "kill -9 $$"},
         false,
         ToolRun::Outcome::signalled,
         9,
         1},
        {"no arguments", [] {}, "/bin/true", {}, true, ToolRun::Outcome::exited, 0, 1},
        {"a few MB of output",
         [] {},
         "/bin/sh",
         {"-c", "head -c 3000000 /dev/zero | tr '\\0' x; exit 0"},
         true,
         ToolRun::Outcome::exited,
         0,
         1},
        {"cancelled dialog",
         [] { standIns.copyRightsAnswer = errAuthorizationCanceled; },
         "/bin/sh",
         {"-c", "exit 0"},
         false,
         ToolRun::Outcome::notAuthorized,
         -1,
         0},
        {"refused dialog",
         [] { standIns.copyRightsAnswer = errAuthorizationDenied; },
         "/bin/sh",
         {"-c", "exit 0"},
         false,
         ToolRun::Outcome::notAuthorized,
         -1,
         0},
        {"a tool that cannot start", [] {}, "/nonexistent/tool", {}, false, ToolRun::Outcome::exited, 127, 1},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        standIns = {};
        starts = 0;
        c.arrange();

        EXPECT_EQ(run(c.tool, c.args), c.expected);
        EXPECT_EQ(report.outcome, c.outcome) << report.describe();
        EXPECT_EQ(report.status, c.status);
        EXPECT_EQ(starts, c.startsExpected);
        EXPECT_EQ(standIns.executes, c.startsExpected) << "a refused dialog starts nothing";
        EXPECT_EQ(standIns.frees, 1);
        EXPECT_EQ(standIns.freeFlags, std::vector<AuthorizationFlags>{kAuthorizationFlagDefaults});
        EXPECT_FALSE(standIns.freedAReferenceNotCreated);
        EXPECT_TRUE(noChildRemains()) << "the tool has been reaped";

        if (c.startsExpected > 0)
        {
            EXPECT_EQ(standIns.executeOptions, 0u);
            EXPECT_TRUE(standIns.pipeWasNullOnEntry);
        }
    }

    EXPECT_FALSE(report.output.contains("[..."));
}

TEST_F(MacRunner, OutputClosedEarlyIsNotTheEnd)
{
    // The tool closes its output, then works on and fails: the answer comes from its exit status, after
    // it has ended.
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(run("/bin/sh", {"-c", "echo closing; exec >&- 2>&-; sleep 0.4; exit 5"}));
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ(report.outcome, ToolRun::Outcome::exited);
    EXPECT_EQ(report.status, 5);
    EXPECT_GE(seconds, 0.35) << "answered when the output closed, before the tool ended";
    EXPECT_EQ(report.output.trim(), "closing");
    EXPECT_TRUE(noChildRemains());
}

TEST_F(MacRunner, WhatTheToolWritesIsKeptBounded)
{
    ASSERT_TRUE(run("/bin/sh", {"-c", "echo to standard output; echo to standard error >&2; "
                                      "head -c 3000000 /dev/zero | tr '\\0' y; echo; echo the end"}));
    EXPECT_TRUE(report.output.startsWith("to standard output\nto standard error\n"))
        << report.output.substring(0, 80);
    EXPECT_TRUE(report.output.trimEnd().endsWith("the end"));
    EXPECT_TRUE(report.output.contains("bytes left out"));
    EXPECT_LE(report.output.getNumBytesAsUTF8(), OutputCapture::defaultLimit + 100);
}

TEST_F(MacRunner, ArgumentsArriveIntact)
{
    SCOPED_TRACE("spaces, quotes, $, backquotes and newlines");
    auto out = juce::File::createTempFile(".args");
    juce::StringArray args{"-c",
                           "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0\"",
                           out.getFullPathName(),
                           "two words",
                           "it's \"quoted\"",
                           "$HOME `echo x` $(echo y)",
                           "line one\nline two",
                           ""};

    ASSERT_TRUE(run("/bin/sh", args));
    EXPECT_EQ(out.loadFileAsString(),
              "[two words][it's \"quoted\"][$HOME `echo x` $(echo y)][line one\nline two][]");
    out.deleteFile();

    // What the service was asked to start: the announcing shell, then the tool and its arguments.
    ASSERT_GE(standIns.arguments.size(), 4u);
    EXPECT_EQ(standIns.tool, "/bin/bash") << "whatever /bin/sh selects";
    EXPECT_EQ(standIns.arguments[0], "-p");
    EXPECT_EQ(standIns.arguments[3], "/bin/sh");
}

TEST_F(MacRunner, AStartThatFailsStartsNothingAndEndsAtOnce)
{
    struct Case
    {
        const char* name;
        bool trampolineFails, shellEndsAtOnce;
        ToolRun::Outcome outcome;
    };

    const Case cases[] = {
        {"the service cannot start its trampoline", true, false, ToolRun::Outcome::notStarted},
        {"what started ended without saying which process it is", false, true, ToolRun::Outcome::lost},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        standIns = {};
        standIns.trampolineFails = c.trampolineFails;
        standIns.shellEndsAtOnce = c.shellEndsAtOnce;
        starts = 0;

        EXPECT_FALSE(run("/bin/sh", {"-c", "exit 0"}));
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(starts, 0);
        EXPECT_EQ(standIns.frees, 1);

        // The service's helper is not reaped by the service, nor can the runner know it; here the test
        // knows it from the stand-in.
        EXPECT_EQ(waitpid(standIns.child, nullptr, 0), standIns.child);
        EXPECT_TRUE(noChildRemains());
    }
}

TEST_F(MacRunner, TheInstallScriptsShellKeepsRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to start the tool as macOS does: effective user root, real user not";

    // As macOS starts it, a shell without -p drops to the real user...
    ASSERT_TRUE(run("/bin/sh", {"-c", "id -u"}));
    EXPECT_EQ(report.output.trim(), juce::String((int)nobody));

    // ...while the shell the installation starts stays root.
    auto command = AdministratorScript{"id -u", {}, {}}.getCommand();
    auto tool = command[0];
    command.remove(0);
    ASSERT_TRUE(run(tool, command));
    EXPECT_EQ(report.output.trim(), "0");
}

TEST_F(MacRunner, SendsItsInputOverTheSocketOnlyWhenAskedAndOnlyARegularFileOfTheCheckedSize)
{
    // The tool's standard input is the socket that also carries its output: the input's end is a shutdown
    // of the runner's writing side, never a close of the socket.
    auto folder = juce::File::createTempFile(".input");
    ASSERT_TRUE(folder.createDirectory());
    chmod(folder.getFullPathName().toRawUTF8(), 0777); // the tool's real user, as on a Mac, is not root

    for (auto& c : ToolInputCases::cases)
        ToolInputCases::check(c, folder,
                              [](const juce::StringArray& args, const ToolInput& input)
                              {
                                  ToolRun run;
                                  runWithPermissions("/bin/sh", args, &run, nullptr, nullptr, input);
                                  return run;
                              });

    folder.deleteRecursively();
}

TEST_F(MacRunner, TheToolHoldsNoDescriptorOfTheProgram)
{
    // A file the program holds open, as the install log is during the installation, at a number of its
    // own and without close-on-exec.
    auto file = juce::File::createTempFile(".held");
    ASSERT_TRUE(file.replaceWithText("held"));
    auto opened = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE(opened, 0);
    auto held = fcntl(opened, F_DUPFD, 60);
    ASSERT_GE(held, 60);
    ::close(opened);

    ASSERT_TRUE(run("/bin/sh", {"-c", "for f in /proc/$$/fd/*; do echo \"${f##*/}\"; done"}));
    auto descriptors = juce::StringArray::fromLines(report.output.trim());
    descriptors.removeEmptyStrings();

    // Standard input, output and error, the service's own data pipe, and the directory the listing reads.
    EXPECT_FALSE(descriptors.contains(juce::String(held))) << report.output;
    EXPECT_LE(descriptors.size(), 5) << report.output;
    EXPECT_TRUE(descriptors.contains(juce::String(standIns.authorizationDescriptor))) << report.output;

    ::close(held);
    file.deleteFile();
}
