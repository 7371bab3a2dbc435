// Interruptions of a real installation: vantrel-demo's command line, held at a point of its work, is sent a
// signal (SIGINT to its whole process group as Ctrl-C does, SIGTERM or SIGKILL to the program, or SIGKILL
// to the program and the administrator script together); then the same installation runs again. Every
// item must be whole at every moment that can be seen, nothing of the interrupted run may stay, and the
// next run must succeed.

#include "engine/administrator/ScriptResult.h"
#include "engine/base/DriverFiles.h"
#include "engine/image/InstallerImage.h"
#include "platform/PosixProcess.h"
#include "support/TestSupport.h"
#include "support/Waiting.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** Waits until file exists (something else makes it); false after timeoutMs. */
bool waitForFile(const juce::File& file, int timeoutMs = 60000)
{
    return waitUntil([&] { return file.exists(); }, timeoutMs);
}

/** vantrel-demo started in a process group of its own (so that Ctrl-C can be sent to the group, as a
    terminal does), with its output in a file. */
class DemoProcess
{
public:
    DemoProcess(const juce::File& cache, const juce::StringArray& args, const juce::File& outputFile)
        : output(outputFile)
    {
        juce::StringArray argv{"/usr/bin/env", "-u", "DISPLAY", "XDG_CACHE_HOME=" + cache.getFullPathName(),
                               VANTREL_DEMO_BINARY};
        argv.addArray(args);
        ArgumentVector arguments(argv);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.getFullPathName().toRawUTF8(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);

        if (posix_spawn(&pid, arguments.get()[0], &actions, &attributes, arguments.get(), environ) != 0)
            pid = -1;

        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }

    ~DemoProcess()
    {
        if (pid > 0 && !ended)
        {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    /** Waits for the program to end; false when it has not after timeoutMs. */
    bool waitForEnd(int timeoutMs = 60000)
    {
        if (!waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs))
            return false;

        return ended = true;
    }

    int exitStatus() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    int endingSignal() const { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }
    juce::String getOutput() const { return output.loadFileAsString(); }

    pid_t pid = -1;

private:
    juce::File output;
    int status = 0;
    bool ended = false;
};

/** Where an installation is interrupted. */
struct Point
{
    const char* name;
    const char* holdAt; // vantrel-demo's --hold-at
    bool inScript;      // in the administrator step (which goes on when the program is stopped)
    bool scriptHeld;    // the script itself waits there (holding its lock), not the program
    bool needsProgram;  // the package has yet to come from the program: a killed program leaves root nothing
};

const Point points[] = {
    {"downloading", "download", false, false, false},
    {"checking the package, before the administrator step", "check", false, false, false},
    {"root, in its staging folder, about to receive the package", "stage", true, true, true},
    {"the program, asked for the package, before it sends it", "feed", true, false, true},
    {"during root's extraction", "extract", true, true, false},
    {"during the swap", "swap", true, true, false},
    {"during the load request", "load", true, true, false},
};

enum class Stop
{
    interrupt, // SIGINT to the process group, as Ctrl-C in a terminal
    terminate, // SIGTERM to the program
    kill,      // SIGKILL to the program
    killAll    // SIGKILL to the program and the administrator script (everything in the group)
};

const char* describe(Stop stop)
{
    switch (stop)
    {
    case Stop::interrupt:
        return "SIGINT to the group";
    case Stop::terminate:
        return "SIGTERM";
    case Stop::kill:
        return "SIGKILL";
    case Stop::killAll:
        return "SIGKILL to the program and the script";
    }

    return "";
}

class InterruptionTest : public ::testing::TestWithParam<Point>
{
protected:
    void SetUp() override { ASSERT_TRUE(makeFixture(fixture.get())); }

    juce::File sandbox(const juce::File& cache) const { return cache.getChildFile("vantrel-demo/sandbox"); }
    juce::File library(const juce::File& cache) const { return sandbox(cache).getChildFile("root/Library"); }
    juce::File temporary(const juce::File& cache) const
    {
        return sandbox(cache).getChildFile("Caches/Vantrel");
    }
    juce::File record(const juce::File& cache) const
    {
        return library(cache).getChildFile("Logs/Vantrel/administrator.log");
    }

    /** What an interrupted or finished run may not leave: the lock, staging folders, the work and mount
        folders, a partial download. */
    juce::StringArray leftovers(const juce::File& cache) const
    {
        juce::StringArray found;
        auto lock = sandbox(cache).getChildFile("root/private/var/run/vantrel.lock");

        if (lock.exists() || lock.isSymbolicLink())
            found.add("the lock");

        for (auto& file :
             library(cache).findChildFiles(juce::File::findFilesAndDirectories, false, ".vantrel-stage.*"))
            found.add(file.getFileName());

        for (auto* name : {"003", "mount"})
            if (temporary(cache).getChildFile(name).exists())
                found.add(name);

        for (auto& file : temporary(cache).findChildFiles(juce::File::findFiles, false, "*.partial*"))
            found.add(file.getFileName());

        return found;
    }

    juce::String image() const { return (fixture / "003_Family_11.1.5.dmg").getFullPathName(); }

    SandboxFolder fixture;
};
} // namespace

TEST_P(InterruptionTest, EveryItemStaysWholeNothingIsLeftAndTheNextRunSucceeds)
{
    const auto& point = GetParam();
    std::vector<Stop> stops{Stop::interrupt, Stop::terminate, Stop::kill};

    if (point.inScript)
        stops.push_back(Stop::killAll);

    for (auto stop : stops)
    {
        SCOPED_TRACE(describe(stop));
        SandboxFolder cache;
        auto hold = cache / "go";
        auto reached = cache / "go.reached";

        // An earlier version is installed; this run installs over it and is held at the point.
        juce::StringArray args{"--fresh",      "--installed",          "--hold-at", point.holdAt,
                               "--hold-until", hold.getFullPathName(), "--install", "--yes"};

        if (juce::String(point.holdAt) != "download")
            args.addArray({"--image", image()});

        DemoProcess first(cache.get(), args, cache / "first.txt");
        ASSERT_GT(first.pid, 0);
        ASSERT_TRUE(waitForFile(reached)) << first.getOutput();

        switch (stop)
        {
        case Stop::interrupt:
            ASSERT_EQ(kill(-first.pid, SIGINT), 0);
            break;
        case Stop::terminate:
            ASSERT_EQ(kill(first.pid, SIGTERM), 0);
            break;
        case Stop::kill:
            ASSERT_EQ(kill(first.pid, SIGKILL), 0);
            break;
        case Stop::killAll:
            ASSERT_EQ(kill(-first.pid, SIGKILL), 0);
            break;
        }

        auto stopped = stop == Stop::interrupt || stop == Stop::terminate;
        auto expectedStatus = stop == Stop::interrupt ? 130 : 143;

        if (stopped && !point.inScript)
        {
            // Stopped at once, tidily, with a word: nothing was installed, the earlier version is whole.
            ASSERT_TRUE(first.waitForEnd()) << first.getOutput();
            EXPECT_EQ(first.exitStatus(), expectedStatus) << first.getOutput();
            EXPECT_TRUE(first.getOutput().contains("stopped; nothing was installed.") ||
                        first.getOutput().contains("Stopped; nothing was installed."))
                << first.getOutput();
            EXPECT_EQ(leftovers(cache.get()), juce::StringArray());
            EXPECT_EQ(missingDriverFiles(library(cache.get())), juce::StringArray());
            ASSERT_TRUE(hold.create());
        }
        else if (stopped)
        {
            // The administrator step goes on; the program says so, waits for it and reports as usual.
            ASSERT_TRUE(hold.create());
            ASSERT_TRUE(first.waitForEnd()) << first.getOutput();
            EXPECT_EQ(first.exitStatus(), 16) << first.getOutput();
            EXPECT_TRUE(first.getOutput().contains("which is not stopped halfway")) << first.getOutput();
            EXPECT_TRUE(first.getOutput().contains("waits for the user's approval")) << first.getOutput();
            EXPECT_EQ(leftovers(cache.get()), juce::StringArray());
            EXPECT_EQ(missingDriverFiles(library(cache.get())), juce::StringArray());
        }
        else
        {
            ASSERT_TRUE(first.waitForEnd()) << first.getOutput();
            EXPECT_EQ(first.endingSignal(), SIGKILL);

            // A script killed between setting an item aside and renaming the new one into its place leaves
            // the earlier item whole in its staging folder, from where the next run puts it back.
            if (stop == Stop::killAll)
                for (auto& item : DriverFiles::getItems())
                {
                    auto aside = library(cache.get())
                                     .findChildFiles(juce::File::findDirectories, false, ".vantrel-stage.*");
                    auto kept = library(cache.get()).getParentDirectory().getChildFile(item.path).exists();

                    for (auto& folder : aside)
                        kept = kept || folder.getChildFile("old").getChildFile(item.getName()).exists();

                    EXPECT_TRUE(kept) << item.path;
                }

            if (stop == Stop::kill && point.scriptHeld)
            {
                // The script, its program gone, still holds its lock and may still be copying the package
                // from the program's mount: a new installation leaves it alone and says who is at work.
                DemoProcess meanwhile(cache.get(), {"--install", "--image", image(), "--yes"},
                                      cache / "meanwhile.txt");
                ASSERT_TRUE(meanwhile.waitForEnd()) << meanwhile.getOutput();
                EXPECT_EQ(meanwhile.exitStatus(), 19) << meanwhile.getOutput();
                EXPECT_TRUE(meanwhile.getOutput().contains(
                    "Another installation or removal of the driver is running (process "))
                    << meanwhile.getOutput();
                EXPECT_TRUE(temporary(cache.get())
                                .getChildFile("mount")
                                .getChildFile(InstallerImage::packageName)
                                .existsAsFile())
                    << "the package the script may read is still there";
            }

            ASSERT_TRUE(hold.create());

            if (stop == Stop::kill && point.inScript)
            {
                // The script outlives the program and finishes; its record says how it ended. Before the
                // package has come, its program gone, it has nothing to install: it ends at once, having
                // changed nothing, and the earlier version stays whole.
                waitUntil([&] { return record(cache.get()).loadFileAsString().contains("@vantrel result "); },
                          60000);

                EXPECT_TRUE(record(cache.get())
                                .loadFileAsString()
                                .contains(point.needsProgram ? "@vantrel result package-changed"
                                                             : "@vantrel result installed"))
                    << record(cache.get()).loadFileAsString();

                waitUntil([&] { return !leftovers(cache.get()).contains("the lock"); }, 60000);

                EXPECT_EQ(missingDriverFiles(library(cache.get())), juce::StringArray());

                // The next look at the driver tells what that run did.
                auto status = runTool({"/usr/bin/env", "-u", "DISPLAY",
                                       "XDG_CACHE_HOME=" + cache.get().getFullPathName(), VANTREL_DEMO_BINARY,
                                       "--status"});
                EXPECT_TRUE(status.output.contains(
                    point.needsProgram
                        ? "the installer package changed after it was checked, so nothing was changed"
                        : "the driver files were installed; macOS answered: approval needed"))
                    << status.output;
            }
        }

        // The same installation again, without holding: it finishes what was left and succeeds.
        juce::StringArray again{"--install", "--image", image(), "--yes"};
        DemoProcess next(cache.get(), again, cache / "next.txt");
        ASSERT_TRUE(next.waitForEnd()) << next.getOutput();
        EXPECT_EQ(next.exitStatus(), 16) << next.getOutput();
        EXPECT_EQ(missingDriverFiles(library(cache.get())), juce::StringArray());
        EXPECT_EQ(leftovers(cache.get()), juce::StringArray());
        EXPECT_EQ(ScriptResult::read(record(cache.get()).loadFileAsString()).kind,
                  ScriptResult::Kind::installed);
        auto recordLines = juce::StringArray::fromLines(record(cache.get()).loadFileAsString().trimEnd());
        EXPECT_TRUE(recordLines[recordLines.size() - 1].startsWith("@vantrel end "))
            << "the last run's end closes the record";
    }
}

INSTANTIATE_TEST_SUITE_P(Points, InterruptionTest, ::testing::ValuesIn(points),
                         [](const ::testing::TestParamInfo<Point>& info)
                         { return juce::String(info.param.holdAt).toStdString(); });

TEST_F(InterruptionTest, ARemovalAfterAnInterruptedSwapRemovesEveryItemOrDoesNotSayRemoved)
{
    // The installation and its script are killed between setting an item aside and putting the new one in
    // place; the removal that follows finds four items, and the script puts the fifth back first.
    SandboxFolder cache;
    auto hold = cache / "go";
    DemoProcess first(cache.get(),
                      {"--fresh", "--installed", "--hold-at", "swap", "--hold-until", hold.getFullPathName(),
                       "--install", "--image", image(), "--yes"},
                      cache / "first.txt");
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(waitForFile(cache / "go.reached")) << first.getOutput();
    ASSERT_EQ(kill(-first.pid, SIGKILL), 0);
    ASSERT_TRUE(first.waitForEnd());
    ASSERT_TRUE(hold.create());

    DemoProcess removal(cache.get(), {"--remove", "--yes"}, cache / "removal.txt");
    ASSERT_TRUE(removal.waitForEnd()) << removal.getOutput();
    EXPECT_EQ(removal.exitStatus(), 0) << removal.getOutput();
    EXPECT_TRUE(removal.getOutput().contains("The driver was removed")) << removal.getOutput();

    for (auto& item : DriverFiles::getItems())
    {
        EXPECT_FALSE(library(cache.get()).getParentDirectory().getChildFile(item.path).exists()) << item.path;
        EXPECT_TRUE(removal.getOutput().contains(item.getInstalledPath())) << item.path;
    }

    // Nothing of the root side is left; the killed program's own work files are the next --install's.
    auto left = leftovers(cache.get());
    left.removeString("003");
    left.removeString("mount");
    EXPECT_EQ(left.joinIntoString(", "), "");

    auto status = runTool({"/usr/bin/env", "-u", "DISPLAY", "XDG_CACHE_HOME=" + cache.get().getFullPathName(),
                           VANTREL_DEMO_BINARY, "--status"});
    EXPECT_EQ(status.status, 3) << status.output;
    EXPECT_TRUE(status.output.contains("State: not-installed")) << status.output;
}

TEST_F(InterruptionTest, AKilledRunWhoseSetAsideItemLostItsFolderBlocksNoLaterRun)
{
    // The installation and its script are killed right after the first earlier item was set aside; then
    // that item's folder goes (someone tidied /Library). Neither the next installation nor the next removal
    // fails over it: the item goes back into its folder, made again, before the run does its own work.
    const auto& first = DriverFiles::getItems()[0];
    const juce::String folder = first.path.upToLastOccurrenceOf("/", false, false);
    ASSERT_EQ(folder, "Library/Application Support/Avid");

    struct Case
    {
        const char* name;
        juce::StringArray args;
        int status;
        bool installed;
    };

    const Case cases[] = {
        {"the next installation", {"--install", "--image", image(), "--yes"}, 16, true},
        {"the next removal", {"--remove", "--yes"}, 0, false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SandboxFolder cache;
        auto hold = cache / "go";
        DemoProcess killed(cache.get(),
                           {"--fresh", "--installed", "--hold-at", "swap", "--hold-until",
                            hold.getFullPathName(), "--install", "--image", image(), "--yes"},
                           cache / "killed.txt");
        ASSERT_GT(killed.pid, 0);
        ASSERT_TRUE(waitForFile(cache / "go.reached")) << killed.getOutput();
        ASSERT_EQ(kill(-killed.pid, SIGKILL), 0);
        ASSERT_TRUE(killed.waitForEnd());
        ASSERT_TRUE(hold.create());

        auto root = library(cache.get()).getParentDirectory();
        ASSERT_FALSE(root.getChildFile(first.path).exists()) << "set aside when the run was killed";
        ASSERT_TRUE(root.getChildFile(folder).deleteRecursively());

        DemoProcess next(cache.get(), c.args, cache / "next.txt");
        ASSERT_TRUE(next.waitForEnd()) << next.getOutput();
        EXPECT_EQ(next.exitStatus(), c.status) << next.getOutput();
        EXPECT_EQ(missingDriverFiles(library(cache.get())).isEmpty(), c.installed)
            << missingDriverFiles(library(cache.get())).joinIntoString(", ");
        EXPECT_TRUE(
            record(cache.get()).loadFileAsString().contains("Finishing what an interrupted run left"));

        auto left = leftovers(cache.get());
        left.removeString("003");
        left.removeString("mount");
        EXPECT_EQ(left.joinIntoString(", "), "");
    }
}
