// The platform layer of Linux, where the program is checked: what it answers of the system, programs
// started with nothing of the program's but their standard streams, and the privileged runner, for real.

#include "engine/image/Download.h"
#include "platform/PosixProcess.h"
#include "platform/Util.h"
#include "support/TestSupport.h"
#include "support/ToolInputCases.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

// Running programs: only standard input, output and error reach them.

TEST(ProgramsStarted, StandardErrorCanBeKeptApartAndTheirLanguageFixed)
{
    // A property list on standard output, a note on standard error: only the list is read as such.
    auto run = runToolSeparately({"/bin/sh", "-c", "echo '<plist/>'; echo 'a note' >&2; exit 3"});
    // A non-zero exit is still an ordinary end: the outcome says how the tool ended, the status
    // what it returned.
    EXPECT_EQ(run.outcome, ToolRun::Outcome::exited);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output, "<plist/>\n");
    EXPECT_EQ(run.errorOutput, "a note\n");

    // runTool puts both streams into output. Only their presence is checked here, not their order.
    auto joined = ::runTool({"/bin/sh", "-c", "echo out; echo err >&2"});
    EXPECT_TRUE(joined.output.contains("out") && joined.output.contains("err"));

    // Tools whose text is read answer in the C locale, whatever the user's language.
    auto language = ::runTool(withFixedLanguage({"/bin/sh", "-c", "echo \"$LC_ALL\""}));
    // The shell that was started expands the variable, so this is the value in the child's own
    // environment.
    EXPECT_EQ(language.output.trim(), "C");
}

TEST(ProgramsStarted, HoldNoDescriptorOfTheProgram)
{
    SandboxFolder sandbox;
    auto file = sandbox / "held";
    ASSERT_TRUE(file.replaceWithText("held"));
    auto opened = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE(opened, 0);
    // F_DUPFD gives the lowest free number from 60 up and leaves close-on-exec off, so a plain
    // fork and exec would hand this copy on. The high number keeps it apart from descriptors the
    // shell opens for itself.
    auto held = fcntl(opened, F_DUPFD, 60); // without close-on-exec, at a number of its own
    ASSERT_GE(held, 60);
    ::close(opened);

    auto listing = juce::StringArray{"/bin/sh", "-c", "for f in /proc/$$/fd/*; do echo \"${f##*/}\"; done"};
    auto run = runTool(listing);
    ASSERT_TRUE(run.succeeded());
    auto descriptors = juce::StringArray::fromLines(run.output.trim());
    // The list is searched by whole lines, so 60 would not be found inside 160.
    EXPECT_FALSE(descriptors.contains(juce::String(held))) << run.output;
    EXPECT_LE(descriptors.size(), 4) << "0, 1, 2 and the listing's own\n" << run.output;

    // The privileged runner starts programs by its own call, so it is checked for the same leak,
    // but only as root, where no password is asked for.
    if (geteuid() == 0)
    {
        ToolRun privileged;
        ASSERT_TRUE(runWithPermissions(listing[0], {listing[1], listing[2]}, &privileged));
        EXPECT_FALSE(juce::StringArray::fromLines(privileged.output.trim()).contains(juce::String(held)))
            << privileged.output;
    }

    ::close(held);
}

// The privileged runner of this platform, for real. As root it starts the tool directly.

class LinuxRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test's body from running.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: otherwise pkexec would ask for a password";
    }
    // GoogleTest builds a new fixture for each test, so no test sees files another one left here.
    SandboxFolder sandbox;
};

TEST_F(LinuxRunnerTest, TrueOnlyForANormalExitWithStatusZero)
{
    struct Case
    {
        const char* name;
        juce::String tool;
        juce::StringArray args;
        bool expected;
        ToolRun::Outcome outcome;
    };

    // A missing tool still counts as started and exited, while a relative path is refused before
    // anything starts. The chatty tool writes 4,000,000 bytes, far more than a pipe holds, so it
    // could never exit if the runner waited without reading.
    const Case cases[] = {
        {"exit 0", "/bin/sh", {"-c", "exit 0"}, true, ToolRun::Outcome::exited},
        {"exit 1", "/bin/sh", {"-c", "exit 1"}, false, ToolRun::Outcome::exited},
        {"exit 255", "/bin/sh", {"-c", "exit 255"}, false, ToolRun::Outcome::exited},
        {"killed by a signal", "/bin/sh", {"-c", "kill -9 $$"}, false, ToolRun::Outcome::signalled},
        {"missing tool", "/nonexistent/tool", {}, false, ToolRun::Outcome::exited},
        {"relative tool", "sh", {"-c", "exit 0"}, false, ToolRun::Outcome::notStarted},
        {"no arguments", "/bin/true", {}, true, ToolRun::Outcome::exited},
        {"chatty tool",
         "/bin/sh",
         {"-c", "head -c 4000000 /dev/zero; exit 0"},
         true,
         ToolRun::Outcome::exited},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ToolRun run;
        int starts = 0;
        EXPECT_EQ(runWithPermissions(c.tool, c.args, &run, [&] { ++starts; }), c.expected);
        EXPECT_EQ(run.outcome, c.outcome) << run.describe();
        // The start callback runs once for whatever was started, even if it then fails, and not at
        // all for a refused tool.
        EXPECT_EQ(starts, c.outcome == ToolRun::Outcome::notStarted ? 0 : 1);
    }
}

TEST_F(LinuxRunnerTest, ArgumentsArriveIntactAndTheOutputComesBackWholeAndLineByLine)
{
    auto out = sandbox / "args.txt";
    // After -c and the script, sh takes the next argument as $0, here the file to write, and the
    // rest as "$@". Quotes, a variable, backquotes, a line break and an empty argument would each
    // come out changed if the runner passed them through another shell.
    juce::StringArray args{
        "-c",
        "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0\"; echo done; echo oops >&2",
        out.getFullPathName(),
        "two words",
        "it's \"quoted\"",
        "$HOME `x`",
        "line\nbreak",
        ""};
    ToolRun run;
    juce::StringArray lines;
    ASSERT_TRUE(runWithPermissions("/bin/sh", args, &run, nullptr,
                                   [&](const juce::String& line) { lines.add(line); }));
    EXPECT_EQ(out.loadFileAsString(), "[two words]\n[it's \"quoted\"]\n[$HOME `x`]\n[line\nbreak]\n[]\n");
    // Standard error is joined to the output, and its lines reach the line callback too, there
    // without their line ends.
    EXPECT_EQ(run.output, "done\noops\n");
    EXPECT_EQ(lines, juce::StringArray({"done", "oops"}));

    // Only $0 follows the script, so a count of 0 shows that the runner adds no argument of its
    // own.
    ASSERT_TRUE(runWithPermissions("/bin/sh", {"-c", "printf '%s' \"$#\" > \"$0\"", out.getFullPathName()}));
    EXPECT_EQ(out.loadFileAsString(), "0");
}

TEST_F(LinuxRunnerTest, SendsItsInputOnlyWhenAskedAndOnlyARegularFileOfTheCheckedSize)
{
    // The cases are shared; this one supplies the runner to try them on. Its bool is dropped
    // because the check gets the whole run.
    for (auto& c : ToolInputCases::cases)
        ToolInputCases::check(c, sandbox.get(),
                              [](const juce::StringArray& args, const ToolInput& input)
                              {
                                  ToolRun run;
                                  runWithPermissions("/bin/sh", args, &run, nullptr, nullptr, input);
                                  return run;
                              });
}

TEST(LinuxPlatform, AnswersTheProcessorFromTheArchitectureAndHasNoTranslation)
{
    auto& native = getNativePlatform();

    // A value set beforehand shows that a failed read leaves the caller's variable as it was.
    int32_t translated = 12345;
    EXPECT_FALSE(native.readSystemValue("sysctl.proc_translated", translated));
    EXPECT_EQ(translated, 12345);

    int32_t other = 0;
    EXPECT_FALSE(native.readSystemValue("hw.ncpu", other));

    int32_t cpuType = 0;
#if defined(__x86_64__)
    ASSERT_TRUE(native.readSystemValue("hw.cputype", cpuType));
    EXPECT_EQ(cpuType, 0x01000007);
#elif defined(__aarch64__)
    ASSERT_TRUE(native.readSystemValue("hw.cputype", cpuType));
    EXPECT_EQ(cpuType, 0x0100000C);
#else
    EXPECT_FALSE(native.readSystemValue("hw.cputype", cpuType));
#endif

    EXPECT_EQ(native.getVolumesFolder(), juce::File("/Volumes"));
    EXPECT_EQ(native.getOperatingSystemType(), (int)juce::SystemStats::getOperatingSystemType());
    // The address on the next line is the one used when the platform names none, so the two checks
    // belong together.
    EXPECT_TRUE(native.getDownloadAddress().isEmpty()) << "a real system downloads from the vendor";
    EXPECT_EQ(Download::getAddress().toString(false),
              "https://cdn.avid.com/AudioDrivers/Mac/Digi_002_003_Drivers/B9252F6B/003_Family_11.1.5.dmg");
}

TEST(LinuxPlatform, TemporaryFolderIsTheUsersOwnCacheFolder)
{
    SandboxFolder sandbox;
    // The environment belongs to the whole process, so the value is kept here and put back at the
    // end for the tests that follow.
    auto previous = juce::SystemStats::getEnvironmentVariable("XDG_CACHE_HOME", {});
    setenv("XDG_CACHE_HOME", sandbox.get().getFullPathName().toRawUTF8(), 1);
    auto folder = getNativePlatform().getTemporaryFolder();
    EXPECT_EQ(folder, sandbox / "vantrel_tests");
    // Nothing in this test makes the folder, so getTemporaryFolder has to create it as well as
    // name it.
    EXPECT_TRUE(folder.isDirectory());

    // Without the variable the folder falls back to .cache in the user's home; only the parent is
    // compared.
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(getNativePlatform().getTemporaryFolder().getParentDirectory(),
              juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".cache"));
    // The checks above are EXPECT, which carry on after a failure, so this is reached even then;
    // an ASSERT would return first and leave the variable unset.
    if (previous.isNotEmpty())
        setenv("XDG_CACHE_HOME", previous.toRawUTF8(), 1);
}
