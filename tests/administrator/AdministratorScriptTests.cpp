// The scripts that run as administrator, for real, against a sandbox root with stand-ins for macOS's own
// tools: each item whole, owned by root and readable, links refused, one script at a time whatever other
// users plant, what their output says of macOS's answer, and shellcheck on every generated script. (One
// file: the cases share the installation's fixture and the sandbox.)

#include "engine/administrator/AdministratorRecord.h"
#include "engine/administrator/AdministratorScript.h"
#include "engine/administrator/ScriptResult.h"
#include "platform/PosixProcess.h"
#include "support/InstallFixture.h"

#include <fcntl.h>
#include <map>
#include <thread>
#include <unistd.h>

// The install script itself, run against a sandbox root with stand-ins for macOS's own tools.

TEST_F(InstallTest, EachItemIsReplacedWholeOwnedByRootAndWritableByNoOneElse)
{
    SandboxFolder root;
    runScriptsIn(root.get());
    auto library = root / "Library";

    // An earlier version, with a file that the new one no longer has, inside the kext and elsewhere.
    auto kext = library.getChildFile("Extensions/Avid00Family.kext");
    ASSERT_TRUE(kext.getChildFile("Contents/Resources/stale.strings").create());
    ASSERT_TRUE(library.getChildFile("Application Support/Digidesign/DHS/old.txt").create());
    auto unrelated = library.getChildFile("Extensions/Other.kext/Contents/Info.plist");
    ASSERT_TRUE(unrelated.create());

    // Installed by a process that would let anyone write to new folders: the script's own mask and modes
    // decide.
    mountVolume();
    ScopedUmask openMask(0);
    auto result = install();
    ASSERT_TRUE(result.succeeded()) << result.message;
    EXPECT_EQ(steps, allSteps);
    EXPECT_EQ(missingDriverFiles(library), juce::StringArray());

    EXPECT_FALSE(kext.getChildFile("Contents/Resources/stale.strings").exists())
        << "merged into the new kext";
    EXPECT_FALSE(library.getChildFile("Application Support/Digidesign/DHS/old.txt").exists());
    EXPECT_FALSE(kext.getChildFile("Avid00Family.kext").exists()) << "a kext inside the kext";
    EXPECT_TRUE(unrelated.existsAsFile()) << "only the driver's own items are replaced";
    EXPECT_EQ(writableByOthers(library), juce::StringArray());

    auto commands = getSandboxCommandLog(root.get()).loadFileAsString();
    auto lines = juce::StringArray::fromLines(commands.trim());

    // The staged copies are given to root, then each is renamed into its place.
    auto chowned = false;

    for (auto& line : lines)
        chowned = chowned ||
                  (line.startsWith("chown -R root:wheel " + library.getFullPathName() + "/.vantrel-stage.") &&
                   line.endsWith("/new"));

    EXPECT_TRUE(chowned) << commands;

    for (auto& item : DriverFiles::getItems())
        EXPECT_TRUE(commands.contains("/new/" + item.getName() + " " + root.get().getFullPathName() + "/" +
                                      item.path + "\n"))
            << item.path << "\n"
            << commands;

    EXPECT_TRUE(commands.contains("touch " + library.getFullPathName() + "/Extensions\n")) << commands;
    auto load = lines.indexOf("kextload " + kext.getFullPathName());
    EXPECT_EQ(load, lines.size() - 2) << "the load request comes last, before the lock is released\n"
                                      << commands;
    EXPECT_EQ(lines[lines.size() - 1], "rm -f " + (root / "private/var/run/vantrel.lock").getFullPathName());
    EXPECT_EQ(library.findChildFiles(juce::File::findDirectories, false, ".vantrel-stage.*").size(), 0)
        << "the staging folder is removed";
}

TEST_F(InstallTest, WithAStrictUmaskEveryInstalledFileIsReadableByAllAndEveryFolderSearchable)
{
    // The user extracts the payload with umask 077 (files 0600, folders 0700); the agent and MIDI server
    // that read the installed files do not run as root.
    SandboxFolder root;
    runScriptsIn(root.get());
    mountVolume();
    {
        ScopedUmask strict(077);
        auto result = install();
        ASSERT_TRUE(result.succeeded()) << result.message;
    }

    auto binary = juce::String("Library/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family");
    int checked = 0;

    for (auto& item : DriverFiles::getItems())
    {
        auto top = root.get().getChildFile(item.path);
        auto files = top.findChildFiles(juce::File::findFilesAndDirectories, true, "*");
        files.add(top);

        for (auto& file : files)
        {
            struct stat info
            {
            };
            ASSERT_EQ(lstat(file.getFullPathName().toRawUTF8(), &info), 0);
            auto path = file.getRelativePathFrom(root.get());
            auto expected = S_ISDIR(info.st_mode) || path == binary ? 0755u : 0644u;
            EXPECT_EQ(info.st_mode & 07777, expected) << path;
            ++checked;
        }
    }

    EXPECT_GT(checked, 10);
}

TEST_F(InstallTest, ALinkInThePayloadStopsTheScriptBeforeAnythingIsInstalled)
{
    // The payload is root's own extraction: a link in it can only come from the package itself.
    SandboxFolder elsewhere;
    auto precious = elsewhere / "precious";
    ASSERT_TRUE(precious.replaceWithText("untouched"));
    ASSERT_TRUE((elsewhere / "com.avid.00family.helper.plist").replaceWithText("someone else's"));

    struct Case
    {
        const char* name;
        juce::StringArray fixture; // make-fixture.sh's options
        const char* named;         // as the script names the link
    };

    const Case cases[] = {
        {"a file inside a bundle",
         {"--link", "Library/Application Support/Digidesign/DHS/DHS.txt", precious.getFullPathName()},
         "DHS/DHS.txt"},
        {"the kext itself",
         {"--symlinked-kext", elsewhere.get().getFullPathName()},
         "Library/Extensions/Avid00Family.kext"},
        {"a folder on an item's way (to a folder that holds a file of the item's name)",
         {"--link", "Library/LaunchAgents", elsewhere.get().getFullPathName()},
         "Library/LaunchAgents"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SandboxFolder root, package;
        ASSERT_TRUE(makeFixture(package.get(), c.fixture));

        auto script = AdministratorScript::install(checkedPackage(package / packageName),
                                                   DriverFiles::KextTool::kextload);
        auto run = runScriptIn(root.get(), script);

        EXPECT_EQ(run.outcome, ToolRun::Outcome::exited);
        EXPECT_EQ(run.status, 3) << run.output;
        EXPECT_EQ(ScriptOutput::lastLines(run.output),
                  juce::String("The driver files hold a symbolic link (") + c.named +
                      "); nothing was installed.");
        auto said = ScriptResult::read(run.output);
        EXPECT_EQ(said.kind, ScriptResult::Kind::linkRefused);
        EXPECT_EQ(said.path, c.named);
        EXPECT_EQ(installedItems(root.get()), juce::StringArray()) << "nothing installed";
        EXPECT_FALSE((root / "Library/Extensions").exists()) << "no folder made";
        EXPECT_EQ(
            (root / "Library").findChildFiles(juce::File::findDirectories, false, ".vantrel-stage.*").size(),
            0);
        EXPECT_FALSE(getSandboxCommandLog(root.get()).loadFileAsString().contains("chown"));
        EXPECT_EQ(precious.loadFileAsString(), "untouched");
        EXPECT_EQ((elsewhere / "com.avid.00family.helper.plist").loadFileAsString(), "someone else's")
            << "nothing is moved out of a folder a link leads to";
    }
}

TEST_F(InstallTest, RootInstallsNothingWhenItsOwnCheckOfTheSignatureSaysOtherwise)
{
    // What the user was shown, and what pkgutil tells root of its copy: each difference stops the run.
    using Case = SimulatedSignatures::Case;
    auto signedAnswer = SimulatedSignatures::answer(Case::signedByMaker, {});

    auto withLeaf = [&](const juce::String& from, const juce::String& to)
    {
        auto answer = signedAnswer;
        answer.output = answer.output.replace(from, to);
        return answer;
    };

    const std::pair<const char*, ToolRun> rootHears[] = {
        {"unsigned", SimulatedSignatures::answer(Case::notSigned, {})},
        {"broken", SimulatedSignatures::answer(Case::broken, {})},
        {"another signer", withLeaf("Avid Technology, Inc. (Q7X2M4K9PZ)", "Someone Else (ABCDE12345)")},
        {"another certificate of the same signer", withLeaf("3C 91 0E 5A", "3C 91 0E 5B")},
        {"pkgutil fails", ranWithStatus(1, "Error: could not open package\n")},
    };

    for (auto& [name, answer] : rootHears)
    {
        SCOPED_TRACE(name);
        SandboxFolder root;
        system.volumes.deleteRecursively();
        system.volumes.createDirectory();
        mountVolume();
        system.packageSignatureAnswer = signedAnswer;
        scriptSignature = answer;
        runScriptsIn(root.get());

        auto result = install();
        EXPECT_FALSE(result.succeeded());
        EXPECT_TRUE(result.message.contains(
            "The installer package's signature is not the one that was checked; nothing was installed."))
            << result.message;
        EXPECT_EQ(ScriptResult::read(AdministratorRecord::findLastRun()->text).kind,
                  ScriptResult::Kind::packageChanged);
        EXPECT_EQ(installedItems(root.get()), juce::StringArray());
    }

    scriptSignature.reset();
}

TEST_F(InstallTest, AMissingDriverFileStopsTheScriptBeforeAnythingIsInstalled)
{
    SandboxFolder root;
    ASSERT_TRUE(makeFixture(fixtures.get(), {"--broken-payload"}));
    runScriptsIn(root.get());

    mountVolume();
    auto result = install();
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(result.message.startsWith("Failed to install driver\n\n")) << result.message;
    EXPECT_TRUE(result.message.contains("DHS")) << "the shell's own message: " << result.message;
    EXPECT_EQ(result.lastStep, Step::installing);
    EXPECT_EQ(installedItems(root.get()), juce::StringArray())
        << "every file is staged before any is installed";
    EXPECT_EQ(
        (root / "Library").findChildFiles(juce::File::findDirectories, false, ".vantrel-stage.*").size(), 0);
}

TEST_F(InstallTest, AWeirdVolumeNameNeitherBreaksNorInjects)
{
    // A volume's name holds no slash; a command in it would run in the current folder.
    SandboxFolder root;
    auto marker = juce::File::getCurrentWorkingDirectory().getChildFile("vantrel-injected");
    marker.deleteFile();
    runScriptsIn(root.get());

    auto volume =
        mountVolume("Avid 003 Family we\"ird $HOME `touch vantrel-injected` $(touch vantrel-injected) "
                    "\\ 'dir'");
    EXPECT_TRUE(install().succeeded());
    EXPECT_FALSE(marker.exists());
    EXPECT_TRUE((root / "Library/Extensions/Avid00Family.kext/Contents/Info.plist").existsAsFile());
    EXPECT_EQ(system.privilegedInput.file, volume.getChildFile(packageName))
        << "the package is sent as it is";
    EXPECT_FALSE(scriptAtRun().contains("we\"ird")) << "never into the script's text";
}

TEST_F(InstallTest, TheSandboxItselfTakesAnyFolderName)
{
    // The demo's sandbox lives in the user's home folder, whose name may hold anything.
    SandboxFolder outer;
    auto marker = outer / "injected";
    auto root = outer / ("home with space $(touch " + marker.getFullPathName() + ") `x` \"/root");
    runScriptsIn(root);

    mountVolume();
    auto result = install();
    EXPECT_TRUE(result.succeeded()) << result.message;
    EXPECT_EQ(missingDriverFiles(root.getChildFile("Library")), juce::StringArray());
    EXPECT_FALSE(marker.exists());
    EXPECT_TRUE(getSandboxCommandLog(root).loadFileAsString().contains("kextload " + root.getFullPathName()));
    getSandboxCommandLog(root).deleteFile();
    getSandboxToolsFolder(root).deleteRecursively();
}

// macOS's answer to the load request.

TEST(LoadAnswerTest, IsReadFromTheStatusAndWhatTheToolWrote)
{
    using Kind = LoadAnswer::Kind;

    // The texts: kextload on 10.15 (kext_tools' kextload_main.c: "<path> failed to load - <reason>;
    // check the system/kernel logs for errors or try kextutil(8)." with exit status 27 for the system
    // policy, 71 otherwise); kmutil on 11 and later as users of other kexts quote it (its statuses are not
    // documented).
    // A missing library: kextload's line carries xnu's string for kOSKextReturnDependencies
    // (err_libkern.sub); kextd and kextutil log IOKitUser's OSKext.c lines and diagnostics; kmutil's form is
    // the one it uses for a missing library (not seen from a real Mac on 26); the kernel's own line as a
    // user quoted it (OpenIntelWireless/itlwm#648, rewritten here for this kext).
    struct Case
    {
        const char* name;
        int status;
        const char* output;
        Kind kind;
        const char* library = ""; // the missing library named
    };

    const Case cases[] = {
        {"10.15, a dependency missing", 71,
         "/Library/Extensions/Avid00Family.kext failed to load - (libkern/kext) dependency resolution "
         "failure; "
         "check the system/kernel logs for errors or try kextutil(8).",
         Kind::missingDependency},
        {"OSKext, a dependency not found", 71,
         "/Library/Extensions/Avid00Family.kext - dependency 'com.apple.iokit.IOFireWireFamily' not found.",
         Kind::missingDependency, "com.apple.iokit.IOFireWireFamily"},
        {"OSKext, only an incompatible one", 71,
         "/Library/Extensions/Avid00Family.kext - no compatible dependency found for "
         "com.apple.iokit.IOFireWireFamily.\nCan't load /Library/Extensions/Avid00Family.kext - failed to "
         "resolve dependencies.",
         Kind::missingDependency, "com.apple.iokit.IOFireWireFamily"},
        {"OSKext's diagnostics", 71,
         "Diagnostics for /Library/Extensions/Avid00Family.kext:\nDependency Resolution Failures:\n    No "
         "kexts "
         "found for these libraries:\n        com.apple.iokit.IOFireWireFamily\n",
         Kind::missingDependency, "com.apple.iokit.IOFireWireFamily"},
        {"kmutil on 26", 1,
         "Error Domain=KMErrorDomain Code=1 \"com.avid.driver.Avid00Family names a dependency on "
         "'com.apple.iokit.IOFireWireFamily', which was not found.\"",
         Kind::missingDependency, "com.apple.iokit.IOFireWireFamily"},
        {"the kernel's line", 1,
         "Dependency com.apple.iokit.IOFireWireFamily was not found for kext com.avid.driver.Avid00Family",
         Kind::missingDependency, "com.apple.iokit.IOFireWireFamily"},
        {"10.15, not yet allowed", 27,
         "/L/E/X.kext failed to load - (libkern/kext) system policy prevents "
         "loading; check the system/kernel logs for errors or try kextutil(8).",
         Kind::approvalNeeded},
        {"10.15, policy status without text", 27, "", Kind::approvalNeeded},
        {"11+, not yet allowed (System Preferences)", 1,
         "Extension with identifiers com.x.y not approved to load. Please approve using System Preferences.",
         Kind::approvalNeeded},
        {"13+, not yet allowed (System Settings), whatever the status", 0,
         "Extension with identifiers com.x.y not approved to load. Please approve using System Settings.",
         Kind::approvalNeeded},
        {"11+, waited for the user first", 1,
         "Requesting user approval (times out in 60 seconds)...\nExtension with identifiers com.x.y not "
         "approved to load. Please approve using System Settings.",
         Kind::approvalNeeded},
        {"11+, built for the next start", 0, "A system reboot is required for the operation to take effect.",
         Kind::restartNeeded},
        {"restart wording", 1, "Restart required to load the extension", Kind::restartNeeded},
        {"loaded, silent", 0, "", Kind::loaded},
        {"loaded, with kextload's verbose line", 0, "/L/E/X.kext loaded successfully (or already loaded).",
         Kind::loaded},
        {"10.15, another failure", 71,
         "/L/E/X.kext failed to load - (libkern/kext) link error; check the system/kernel logs for errors "
         "or try kextutil(8).",
         Kind::couldNotLoad},
        {"11+, the collection could not be built", 1,
         "Error Domain=KMErrorDomain Code=31 \"Error occurred while building a collection\"",
         Kind::couldNotLoad},
        {"unknown text, failed", 3, "something unexpected", Kind::couldNotLoad},
        {"empty, failed", 1, "", Kind::couldNotLoad},
        {"'restart' alone is no verdict", 1, "could not restart the helper", Kind::couldNotLoad},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto answer = LoadAnswer::classify(c.status, c.output);
        EXPECT_EQ(answer.kind, c.kind) << answer.getName();
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.output, juce::String(c.output));
        EXPECT_EQ(answer.missingLibrary, juce::String(c.library));
    }
}

TEST(LoadAnswerTest, IsFoundInTheScriptsOutputOnlyWhenTheScriptGotThatFar)
{
    using Kind = LoadAnswer::Kind;

    struct Case
    {
        const char* name;
        juce::String output;
        std::optional<Kind> kind;
        int status;
        juce::String text;
    };

    const Case cases[] = {
        {"no request", "copied\nchanged\n", std::nullopt, -1, {}},
        {"empty", "", std::nullopt, -1, {}},
        {"a request and its answer", "copied\n" + loadReport(27, policyRefusal), Kind::approvalNeeded, 27,
         policyRefusal},
        {"a silent success", loadReport(0), Kind::loaded, 0, {}},
        {"asked, but the script ended during the request", "@vantrel load-begin\nRequesting user approval",
         Kind::couldNotLoad, -1, "Requesting user approval"},
        {"a garbled end line", "@vantrel load-begin\nx\n@vantrel load-end yes\n", Kind::couldNotLoad, -1,
         "x"},
        {"the last request counts", loadReport(1, "first") + loadReport(0, "second"), Kind::loaded, 0,
         "second"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto answer = ScriptOutput::readLoadAnswer(c.output);
        ASSERT_EQ(answer.has_value(), c.kind.has_value());

        if (!answer.has_value())
            continue;

        EXPECT_EQ(answer->kind, *c.kind);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->output, c.text);
    }
}

// The scripts that run as root, checked as the project's own scripts are.

TEST(GeneratedScripts, PassShellcheck)
{
    if (!juce::File("/usr/bin/shellcheck").existsAsFile())
        GTEST_SKIP() << "shellcheck is not installed";

    SandboxFolder folder;
    AdministratorScript::CheckedPackage checked;
    checked.package = juce::File("/Users/a \"quoted\" $name/Library/Caches/Vantrel/mount/Avid00Family.pkg");
    using Tool = DriverFiles::KextTool;

    const std::pair<const char*, AdministratorScript> scripts[] = {
        {"install, kextload", AdministratorScript::install(checked, Tool::kextload)},
        {"install, kmutil", AdministratorScript::install(checked, Tool::kmutil)},
        {"load request", AdministratorScript::loadRequest(Tool::kmutil)},
        {"removal, kextload",
         AdministratorScript::removal("com.avid.driver.Avid00Family", Tool::kextload, 501)},
        {"removal, kmutil, nobody at the screen", AdministratorScript::removal({}, Tool::kmutil, -1)},
    };

    for (auto& [name, script] : scripts)
    {
        SCOPED_TRACE(name);
        auto file = folder / "script.sh";
        ASSERT_TRUE(file.replaceWithText(script.text, false, false, nullptr));
        auto run = runTool({"/usr/bin/shellcheck", "-s", "sh", file.getFullPathName()});
        EXPECT_TRUE(run.succeeded()) << run.output << "\n" << script.text;
        EXPECT_FALSE(script.text.contains("quoted") || script.text.contains("Avid00Family"))
            << "the values are arguments, not text";
    }
}

/** What the administrator scripts write into their lock for process pid: its id and its start time as
    BSD ps prints it on a Mac, read in the scripts' one time zone: strftime("%c") left-justified in 28
    columns (adv_cmds ps), its trailing spaces kept as a shell's $(…) keeps them. */
juce::String lockRecordOf(int pid, const juce::String& startTime = {})
{
    auto started =
        startTime.isNotEmpty()
            ? startTime
            : ::runTool({"/usr/bin/env", "TZ=UTC0", "/bin/ps", "-o", "lstart=", "-p", juce::String(pid)})
                  .output.trimCharactersAtEnd("\n");
    return juce::String(pid) + " " + started.paddedRight(' ', 28) + "\n";
}

/** Gives path (not following a link) to a user that is not this process's, when this process may. */
void giveToAnotherUser(const juce::File& path)
{
    if (geteuid() == 0)
    {
        ASSERT_EQ(lchown(path.getFullPathName().toRawUTF8(), 12345, 12345), 0);
    }
}

TEST_F(InstallTest, OneAdministratorScriptAtATimeAndNoOtherUserCanBlockOrMisdirectIt)
{
    SandboxFolder elsewhere;
    auto precious = elsewhere / "precious";
    ASSERT_TRUE(precious.replaceWithText("untouched"));

    // A process that has ended: its id is free.
    auto ended = ::runTool({"/bin/sh", "-c", "echo $$"}).output.trim().getIntValue();

    struct Case
    {
        const char* name;
        std::function<void(const juce::File& root)> arrange;
        bool refused;
        const char* timeZone = nullptr; // the caller's TZ, which the privileged start passes to the script
    };

    auto lockIn = [](const juce::File& root) { return root.getChildFile("private/var/run/vantrel.lock"); };
    auto oldLockIn = [](const juce::File& root) { return root.getChildFile("private/tmp/vantrel.lock"); };

    const Case cases[] = {
        {"another script runs",
         [&](const juce::File& root)
         { lockIn(root).replaceWithText(lockRecordOf(getpid()), false, false, "\n"); },
         true},
        // ps prints local time: the other run was started from a program in UTC, this one from Tokyo.
        {"another script runs, this one started in another time zone",
         [&](const juce::File& root)
         { lockIn(root).replaceWithText(lockRecordOf(getpid()), false, false, "\n"); },
         true, "Asia/Tokyo"},
        {"a lock left by a script that has ended",
         [&](const juce::File& root) {
             lockIn(root).replaceWithText(lockRecordOf(ended, "Thu Jan  1 00:00:00 1970"), false, false,
                                          "\n");
         },
         false},
        {"a lock whose process id now belongs to another process",
         [&](const juce::File& root) {
             lockIn(root).replaceWithText(lockRecordOf(getpid(), "Thu Jan  1 00:00:00 1970"), false, false,
                                          "\n");
         },
         false},
        {"an empty lock", [&](const juce::File& root) { lockIn(root).create(); }, false},
        {"a folder where the lock should be",
         [&](const juce::File& root)
         {
             ASSERT_TRUE(lockIn(root).getChildFile("pid").create());
             ASSERT_TRUE(lockIn(root).getChildFile("pid").replaceWithText(juce::String(getpid())));
         },
         false},
        {"a link where the lock should be",
         [&](const juce::File& root) { precious.createSymbolicLink(lockIn(root), true); }, false},
        {"a FIFO where the lock should be",
         [&](const juce::File& root)
         { ASSERT_EQ(mkfifo(lockIn(root).getFullPathName().toRawUTF8(), 0600), 0); },
         false},
        // The place that earlier versions used, in the sticky /private/tmp: any user can make names there.
        {"another user's folder at the old lock's place, with a FIFO for its process id",
         [&](const juce::File& root)
         {
             auto old = oldLockIn(root);
             ASSERT_TRUE(old.createDirectory());
             ASSERT_EQ(mkfifo(old.getChildFile("pid").getFullPathName().toRawUTF8(), 0600), 0);
             giveToAnotherUser(old.getChildFile("pid"));
             giveToAnotherUser(old);
         },
         false},
        {"another user's link at the old lock's place",
         [&](const juce::File& root) { precious.createSymbolicLink(oldLockIn(root), true); }, false},
        {"another user's folder named like an old staging folder",
         [&](const juce::File& root)
         {
             auto theirs = root.getChildFile("private/tmp/vantrel.abcdef");
             ASSERT_TRUE(theirs.getChildFile("keep").create());
             giveToAnotherUser(theirs.getChildFile("keep"));
             giveToAnotherUser(theirs);
         },
         false},
        {"a link named like an old staging folder",
         [&](const juce::File& root)
         { elsewhere.get().createSymbolicLink(root.getChildFile("private/tmp/vantrel.ghijkl"), true); },
         false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SandboxFolder root;
        ASSERT_TRUE(lockIn(root.get()).getParentDirectory().createDirectory());
        ASSERT_TRUE(oldLockIn(root.get()).getParentDirectory().createDirectory());
        c.arrange(root.get());
        struct stat planted
        {
        };
        auto before =
            lstat(lockIn(root.get()).getFullPathName().toRawUTF8(), &planted) == 0 && S_ISREG(planted.st_mode)
                ? lockIn(root.get()).loadFileAsString()
                : juce::String();
        SandboxTools tools;

        if (c.timeZone != nullptr)
            tools.environment.add(juce::String("TZ=") + c.timeZone);

        runScriptsIn(root.get(), tools);
        system.volumes.deleteRecursively();
        mountVolume();

        auto result = install();

        if (c.refused)
        {
            EXPECT_FALSE(result.succeeded());
            EXPECT_EQ(result.outcome, InstallResult::Outcome::anotherRun);
            EXPECT_EQ(result.otherProcess, (int)getpid());
            EXPECT_TRUE(
                result.message.contains("Another installation or removal of the driver is running (process " +
                                        juce::String(getpid()) + "); nothing was changed."))
                << result.message;
            EXPECT_EQ(installedItems(root.get()), juce::StringArray());
            EXPECT_EQ(lockIn(root.get()).loadFileAsString(), before) << "the other's lock stays as it was";
        }
        else
        {
            EXPECT_TRUE(result.succeeded()) << result.message;
            EXPECT_EQ(missingDriverFiles(root / "Library"), juce::StringArray());
            EXPECT_FALSE(lockIn(root.get()).exists() || lockIn(root.get()).isSymbolicLink())
                << "taken over, and gone at the end";
        }

        // Nothing of the program's is left in the lock's folder, and nothing outside the sandbox changed.
        EXPECT_EQ(lockIn(root.get())
                      .getParentDirectory()
                      .findChildFiles(juce::File::findFilesAndDirectories, false, "vantrel.lock.*"),
                  juce::Array<juce::File>());
        EXPECT_EQ(precious.loadFileAsString(), "untouched");
        EXPECT_EQ(elsewhere.get().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);

        if (juce::String(c.name).startsWith("another user's folder named"))
        {
            EXPECT_TRUE(root.get().getChildFile("private/tmp/vantrel.abcdef/keep").exists() || geteuid() != 0)
                << "another user's folder is theirs";
        }
    }
}

TEST_F(InstallTest, AScriptTakesTheLockOnlyOnceItHoldsItsRecordAndSoDoesEachOfTwoAtOnce)
{
    // Two scripts started at the same moment: exactly one installs, the other is told who is at work.
    SandboxFolder root;
    system.root = root.get(); // where the record is read
    auto checked = checkedPackage(fixtures / packageName);

    // Started from programs in two time zones (the privileged start passes the caller's environment).
    SandboxTools held;
    held.environment.add("TZ=Asia/Tokyo");
    held.holdAt = "stage";
    held.holdFile = root.get().getSiblingFile(root.get().getFileName() + "-go");
    auto reached = held.holdFile.getSiblingFile(held.holdFile.getFileName() + ".reached");

    ToolRun first, second;
    std::thread firstRun(
        [&]
        {
            auto script = AdministratorScript::install(checked, DriverFiles::KextTool::kextload, "first");
            first = runScriptIn(root.get(), script, held);
        });

    // The first holds the lock while it stages: the second, meanwhile, is refused.
    for (auto end = juce::Time::getMillisecondCounter() + 30000;
         !reached.exists() && juce::Time::getMillisecondCounter() < end;)
        juce::Thread::yield();

    ASSERT_TRUE(reached.exists());
    auto script = AdministratorScript::install(checked, DriverFiles::KextTool::kextload, "second");
    SandboxTools elsewhere;
    elsewhere.environment.add("TZ=America/Los_Angeles");
    second = runScriptIn(root.get(), script, elsewhere);
    held.holdFile.create();
    firstRun.join();

    EXPECT_EQ(ScriptResult::read(first.output).kind, ScriptResult::Kind::installed) << first.output;
    auto refused = ScriptResult::read(second.output);
    EXPECT_EQ(refused.kind, ScriptResult::Kind::lockHeld) << second.output;
    EXPECT_GT(refused.pid, 0);
    EXPECT_EQ(second.status, 4);
    EXPECT_EQ(missingDriverFiles(root / "Library"), juce::StringArray());

    // The refused run's lines fell among those of the run that held the lock: each run is read as its own,
    // and the last run that did something is the first one.
    EXPECT_EQ(ScriptResult::read(AdministratorRecord::readRun("first")).kind, ScriptResult::Kind::installed)
        << AdministratorRecord::getFile().loadFileAsString();
    EXPECT_EQ(ScriptResult::read(AdministratorRecord::readRun("second")).kind, ScriptResult::Kind::lockHeld);
    EXPECT_FALSE(AdministratorRecord::readRun("first").contains("Another installation"));
    auto last = AdministratorRecord::findLastRun();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->id, "first");
    EXPECT_EQ(last->result.kind, ScriptResult::Kind::installed);
    held.holdFile.deleteFile();
    reached.deleteFile();
}

// What the user's own processes can change between the program's check and root's copy.

namespace
{
/** The files below folder (or the file itself), each with its contents, by relative path. */
std::map<juce::String, juce::MemoryBlock> contentsBelow(const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> found;

    if (folder.existsAsFile())
    {
        folder.loadFileAsData(found[{}]);
        return found;
    }

    for (auto& file : folder.findChildFiles(juce::File::findFiles, true, "*"))
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        found[file.getRelativePathFrom(folder)] = bytes;
    }

    return found;
}

/** Whether some file below folder holds text. */
bool anyFileHolds(const juce::File& folder, const juce::String& text)
{
    for (auto& file : folder.findChildFiles(juce::File::findFiles, true, "*"))
        if (!file.isSymbolicLink() && file.loadFileAsString().contains(text))
            return true;

    return false;
}
} // namespace

TEST_F(InstallTest, WhatTheUsersProcessesChangeAfterTheCheckNeverReachesWhatRootInstalls)
{
    // The package's own items, byte for byte, as its payload holds them.
    SandboxFolder reference, other, secretFolder;
    ASSERT_TRUE(runProcess({"/usr/bin/bsdtar", "-xf", (fixtures / packageName).getFullPathName(), "-C",
                            reference.get().getFullPathName()}));
    auto tree = reference / "tree";
    ASSERT_TRUE(tree.createDirectory());
    ASSERT_TRUE(
        runProcess({"/usr/bin/bsdtar", "-xf",
                    (reference / InstallerImage::componentName).getChildFile("Payload").getFullPathName(),
                    "-C", tree.getFullPathName()}));
    ASSERT_TRUE(makeFixture(other.get(), {"--version", "6.6.6-planted"}));

    // A file only root may read, on the same volume as the user's folders (a hard link needs that).
    auto secret = secretFolder / "root-only";
    ASSERT_TRUE(secret.replaceWithText("ROOT-ONLY-SECRET"));
    ASSERT_EQ(chmod(secret.getFullPathName().toRawUTF8(), 0600), 0);

    auto volume = [&] { return system.volumes.getChildFile("Avid 003 Family"); };
    auto package = [&] { return volume().getChildFile(packageName); };

    struct Plant
    {
        const char* name;
        std::function<void()> plant;
        bool installs; // the package's own items, or nothing at all
    };

    const Plant plants[] = {
        {"another package in the package's place",
         [&]
         { ASSERT_TRUE(package().replaceWithData("", 0) && (other / packageName).copyFileTo(package())); },
         false},
        {"the package renamed away and another renamed in",
         [&]
         {
             ASSERT_TRUE(package().moveFileTo(volume().getChildFile("checked.pkg")));
             ASSERT_TRUE((other / packageName).copyFileTo(package()));
         },
         false},
        {"a symbolic link to another package",
         [&]
         {
             ASSERT_TRUE(package().deleteFile());
             ASSERT_TRUE((other / packageName).createSymbolicLink(package(), true));
         },
         false},
        {"a hard link to a file only root may read",
         [&]
         {
             ASSERT_TRUE(package().deleteFile());
             ASSERT_EQ(link(secret.getFullPathName().toRawUTF8(), package().getFullPathName().toRawUTF8()),
                       0);
         },
         false},
        {"the volume swapped for a folder of the user's own",
         [&]
         {
             ASSERT_TRUE(volume().deleteRecursively());
             ASSERT_TRUE(volume().createDirectory());
             ASSERT_TRUE((other / packageName).copyFileTo(package()));
         },
         false},
        {"the driver's items planted where earlier versions extracted them, and the image replaced",
         [&]
         {
             for (auto& item : DriverFiles::getItems())
             {
                 auto place = work().getChildFile(componentPath + "/Payload2").getChildFile(item.path);
                 ASSERT_TRUE(place.getParentDirectory().createDirectory());
                 ASSERT_TRUE(place.replaceWithText("planted by the user"));
             }

             ASSERT_TRUE(system.temporary.getChildFile("003_Family_11.1.5.dmg").replaceWithText("planted"));
         },
         true},
    };

    for (auto held : {"before the script starts", "in the script, before root's copy"})
    {
        for (auto& p : plants)
        {
            SCOPED_TRACE(juce::String(held) + ": " + p.name);
            SandboxFolder root;
            system.volumes.deleteRecursively();
            system.volumes.createDirectory();
            mountVolume();
            SandboxTools tools;
            auto inScript = juce::String(held).startsWith("in the script");

            if (inScript)
            {
                tools.holdAt = "stage";
                tools.holdFile = root.get().getSiblingFile(root.get().getFileName() + "-go");
            }

            runScriptsIn(root.get(), tools);
            auto script = system.onRunWithPermissions;
            system.onRunWithPermissions = [&](const juce::String& tool, const juce::StringArray& args,
                                              const std::function<void()>& started,
                                              const LineCallback& onLine)
            {
                if (!inScript)
                    p.plant();

                return script(tool, args, started, onLine);
            };

            InstallResult result;

            if (inScript)
            {
                std::thread run([&] { result = install(); });
                auto reached = tools.holdFile.getSiblingFile(tools.holdFile.getFileName() + ".reached");

                for (auto end = juce::Time::getMillisecondCounter() + 30000;
                     !reached.exists() && juce::Time::getMillisecondCounter() < end;)
                    juce::Thread::yield();

                EXPECT_TRUE(reached.exists());
                p.plant();
                tools.holdFile.create();
                run.join();
                tools.holdFile.deleteFile();
                reached.deleteFile();
            }
            else
            {
                result = install();
            }

            auto library = root / "Library";
            EXPECT_FALSE(anyFileHolds(root.get(), "ROOT-ONLY-SECRET")) << "never published";
            EXPECT_FALSE(anyFileHolds(root.get(), "6.6.6-planted")) << "never installed";
            EXPECT_FALSE(anyFileHolds(root.get(), "planted by the user")) << "never installed";
            EXPECT_EQ(library.findChildFiles(juce::File::findDirectories, false, ".vantrel-stage.*").size(),
                      0);

            if (p.installs)
            {
                ASSERT_TRUE(result.succeeded()) << result.message;

                for (auto& item : DriverFiles::getItems())
                    EXPECT_EQ(contentsBelow(root.get().getChildFile(item.path)),
                              contentsBelow(tree.getChildFile(item.path)))
                        << item.path;
            }
            else
            {
                EXPECT_FALSE(result.succeeded());
                EXPECT_EQ(installedItems(root.get()), juce::StringArray()) << result.message;
                EXPECT_TRUE(result.message.contains("changed after it was checked") ||
                            result.message.contains("The installer package is not a file"))
                    << result.message;
            }

            work().deleteRecursively();
            system.temporary.getChildFile("003_Family_11.1.5.dmg").deleteFile();
        }
    }
}
