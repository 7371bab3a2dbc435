// The scripts that run as administrator, for real, against a sandbox root with stand-ins for macOS's own
// tools: each item whole, owned by root and readable, links refused, one script at a time whatever other
// users plant, what their output says of macOS's answer, and shellcheck on every generated script. (One
// file: the cases share the installation's fixture and the sandbox.)

#include "engine/administrator/AdministratorRecord.h"
#include "engine/administrator/AdministratorScript.h"
#include "engine/administrator/ScriptResult.h"
#include "platform/PosixProcess.h"
#include "support/InstallFixture.h"
#include "support/SignerAnswers.h"
#include "support/Waiting.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    // With mask 0 a plain mkdir gives 0777 and a new file 0666, so any mode the script leaves to
    // the mask shows up in the check for paths that others can write.
    ScopedUmask openMask(0);
    auto result = install();
    ASSERT_TRUE(result.succeeded()) << result.message;
    EXPECT_EQ(steps, allSteps);
    EXPECT_EQ(missingDriverFiles(library), juce::StringArray());

    EXPECT_FALSE(kext.getChildFile("Contents/Resources/stale.strings").exists())
        << "merged into the new kext";
    EXPECT_FALSE(library.getChildFile("Application Support/Digidesign/DHS/old.txt").exists());
    // Moving or copying a folder onto an existing folder of the same name puts it inside that one,
    // so this path would appear if the old kext were not taken away first.
    EXPECT_FALSE(kext.getChildFile("Avid00Family.kext").exists()) << "a kext inside the kext";
    EXPECT_TRUE(unrelated.existsAsFile()) << "only the driver's own items are replaced";
    EXPECT_EQ(writableByOthers(library), juce::StringArray());

    auto commands = getSandboxCommandLog(root.get()).loadFileAsString();
    auto lines = juce::StringArray::fromLines(commands.trim());

    // The staged copies are given to root, then each is renamed into its place.
    auto chowned = false;

    // The end of the staging folder's name is not known here, so a line is matched by what comes
    // before and after it. One matching line is enough, and the flag stays set from then on.
    for (auto& line : lines)
        chowned = chowned ||
                  (line.startsWith("chown -R root:wheel " + library.getFullPathName() + "/.vantrel-stage.") &&
                   line.endsWith("/new"));

    EXPECT_TRUE(chowned) << commands;

    // The log must show each item's move from the staging folder to its final path. The newline at
    // the end of the pattern pins the target, so a longer path that merely begins the same way
    // does not count.
    for (auto& item : DriverFiles::getItems())
        EXPECT_TRUE(commands.contains("/new/" + item.getName() + " " + root.get().getFullPathName() + "/" +
                                      item.path + "\n"))
            << item.path << "\n"
            << commands;

    EXPECT_TRUE(commands.contains("touch " + library.getFullPathName() + "/Extensions\n")) << commands;
    // The position is counted from the end: in a log of 12 lines the load request must be at index
    // 10 and the lock's removal at 11. A missing request gives -1, which fails here as well.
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
        // The mask belongs to the whole process and is inherited by the tools it starts, so the
        // 0644 and 0755 expected below cannot come from creation defaults: the script has to set
        // them. The block confines the mask to the installation.
        ScopedUmask strict(077);
        auto result = install();
        ASSERT_TRUE(result.succeeded()) << result.message;
    }

    // The one regular file expected to be executable; a folder needs the same bits to be searched.
    auto binary = juce::String("Library/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family");
    int checked = 0;

    for (auto& item : DriverFiles::getItems())
    {
        auto top = root.get().getChildFile(item.path);
        // The search lists what lies below the item but not the item itself, so that is added by
        // hand. For an item that is a single file it is the whole list.
        auto files = top.findChildFiles(juce::File::findFilesAndDirectories, true, "*");
        files.add(top);

        for (auto& file : files)
        {
            struct stat info
            {
            };
            // lstat looks at the entry itself, so a link would be judged as a link and not by the
            // file it leads to.
            ASSERT_EQ(lstat(file.getFullPathName().toRawUTF8(), &info), 0);
            auto path = file.getRelativePathFrom(root.get());
            auto expected = S_ISDIR(info.st_mode) || path == binary ? 0755u : 0644u;
            // The mask 07777 keeps the set-user, set-group and sticky bits in the comparison: a
            // folder with mode 02755 would fail although its ordinary permissions are right.
            EXPECT_EQ(info.st_mode & 07777, expected) << path;
            ++checked;
        }
    }

    // Without a lower bound the test would pass with nothing checked, for example if the item list
    // came back empty.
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
        {"another signer whose name clears the screen",
         withLeaf("Avid Technology, Inc. (Q7X2M4K9PZ)", "Someone\x1b[2J Else (ABCDE12345)")},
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
        EXPECT_FALSE(result.message.containsChar(0x1b))
            << "what root's pkgutil said is shown, never acted on";
        EXPECT_EQ(ScriptResult::read(AdministratorRecord::findLastRun()->text).kind,
                  ScriptResult::Kind::packageChanged);
        EXPECT_EQ(installedItems(root.get()), juce::StringArray());
    }

    scriptSignature.reset();
}

namespace
{
/** Apple's own bash and awk, built for this machine (the README beside them says from which sources): the
    folder VANTREL_MACOS_TOOLS names, else shared/macos-tools beside the checkout or one level up. */
juce::File macOSToolsFolder()
{
    auto named = juce::SystemStats::getEnvironmentVariable("VANTREL_MACOS_TOOLS", {});

    if (named.isNotEmpty())
        return juce::File(named);

    auto source = juce::File(VANTREL_SOURCE_DIR);

    for (auto* path : {"../shared/macos-tools", "../../shared/macos-tools"})
        if (source.getChildFile(path).isDirectory())
            return source.getChildFile(path);

    return {};
}

/** A shell, as a command that runs a script's text: its path and options. */
struct ShellUnderTest
{
    juce::String name;
    juce::StringArray command;
};

/** The shells root's scripts may run under: dash (what /bin/sh may select), this machine's bash in POSIX
    mode, and Apple's bash 3.2 of 10.15 and of 15 as a Mac's /bin/sh starts it (POSIX mode, -p). */
std::vector<ShellUnderTest> shellsUnderTest(juce::StringArray& missing)
{
    std::vector<ShellUnderTest> shells{{"dash", {"/bin/sh"}}, {"bash", {"/bin/bash", "--posix"}}};
    auto tools = macOSToolsFolder();

    for (auto* name : {"bash-3.2-macos-10.15", "bash-3.2-macos-15"})
    {
        if (tools.getChildFile(name).existsAsFile())
            shells.push_back({name, {tools.getChildFile(name).getFullPathName(), "--posix", "-p"}});
        else
            missing.add(name);
    }

    return shells;
}

/** The awks: this machine's, and Apple's of 10.15 and of 11 to 15; each as "awk" first on the search path. */
std::vector<std::pair<juce::String, juce::File>> awksUnderTest(const juce::File& folder,
                                                               juce::StringArray& missing)
{
    std::vector<std::pair<juce::String, juce::File>> awks;
    auto tools = macOSToolsFolder();

    for (auto [name, program] :
         {std::pair<const char*, juce::File>{"this machine's awk", juce::File("/usr/bin/awk")},
          {"awk-macos-10.15", tools.getChildFile("awk-macos-10.15")},
          {"awk-macos-15", tools.getChildFile("awk-macos-15")}})
    {
        if (tools == juce::File() && juce::String(name).startsWith("awk-"))
            program = juce::File();

        if (program == juce::File() || !program.existsAsFile())
        {
            missing.add(name);
            continue;
        }

        auto bin = folder.getChildFile(juce::String(name).replace(" ", "-").replace("'", ""));
        bin.createDirectory();
        EXPECT_TRUE(program.createSymbolicLink(bin.getChildFile("awk"), true));
        awks.emplace_back(name, bin);
    }

    return awks;
}

/** The install script's reader of pkgutil's answer (signature_field), as its own text. */
juce::String signatureFieldFunction()
{
    auto script = juce::File(VANTREL_SOURCE_DIR).getChildFile("resources/administrator/install.sh");
    auto lines = juce::StringArray::fromLines(script.loadFileAsString());
    auto start = lines.indexOf("signature_field() {");
    auto end = start < 0 ? -1 : lines.indexOf("}", false, start);
    EXPECT_GE(end, 0) << "install.sh defines signature_field() { … } on lines of their own";

    juce::StringArray function;

    for (int i = start; i >= 0 && i <= end; ++i)
        function.add(lines[i]);

    return function.joinIntoString("\n");
}
} // namespace

TEST(SignerLineInRootsScript, IsReadAsTheProgramReadsItUnderEachShellAndAwk)
{
    // The table that the program's reader is held to (PackageSignatureTests), read by root's own function
    // the way install.sh uses it: the answer taken in whole by a command substitution, given to awk.
    SandboxFolder folder;
    juce::StringArray missing;
    auto shells = shellsUnderTest(missing);
    auto awks = awksUnderTest(folder.get(), missing);
    auto harness = signatureFieldFunction() + "\nsignature=$(cat \"$1\")\n"
                                              "printf '%s\\n' \"$signature\" | signature_field \"$2\"\n";

    if (!missing.isEmpty())
        std::cout << "[ NOTE     ] Apple's shells and awks are not all here (" << missing.joinIntoString(", ")
                  << ", looked for in ../shared/macos-tools or $VANTREL_MACOS_TOOLS): not run under them\n";

    auto answerFile = folder / "answer";
    int compared = 0;

    for (auto& row : signerAnswers)
    {
        if (!row.readByRoot)
            continue;

        ASSERT_TRUE(answerFile.replaceWithData(row.answer.data(), row.answer.size()));

        for (auto& shell : shells)
        {
            for (auto& [awkName, awkFolder] : awks)
            {
                for (auto [want, expected] : {std::pair<const char*, const char*>{"status", row.status},
                                              {"signer", row.signer},
                                              {"fingerprint", row.fingerprint}})
                {
                    SCOPED_TRACE(juce::String(row.name) + ", " + want + ", " + shell.name + ", " + awkName);
                    // In the C locale, as the scripts' prelude sets it.
                    juce::StringArray command{"/usr/bin/env", "LC_ALL=C",
                                              "PATH=" + awkFolder.getFullPathName() + ":/usr/bin:/bin"};
                    command.addArray(shell.command);
                    command.addArray({"-c", harness, "sh", answerFile.getFullPathName(), want});
                    auto run = runTool(command);
                    ASSERT_TRUE(run.succeeded()) << run.describe() << "\n" << run.output;
                    EXPECT_EQ(run.output.trimCharactersAtEnd("\n"), juce::String::fromUTF8(expected));
                    ++compared;
                }
            }
        }
    }

    EXPECT_GT(compared, 0);
}

TEST_F(InstallTest, RootFindsTheSignerThatWasShownWhateverItsNameHolds)
{
    // The whole script, given pkgutil's same answer as the program: a name that a terminal would act on is
    // no change of the package, and the record keeps it as it came.
    for (auto& row : signerAnswers)
    {
        if (!row.readByRoot)
            continue;

        SCOPED_TRACE(row.name);
        SandboxFolder root;
        system.volumes.deleteRecursively();
        system.volumes.createDirectory();
        mountVolume();
        OutputCapture capture;
        capture.append(row.answer.data(), row.answer.size());
        system.packageSignatureAnswer = ranWithStatus(0, capture.getText());
        runScriptsIn(root.get());

        InstallOptions options;
        options.allowUntrusted = true; // a row whose Status says "no signature" goes on too
        auto result = install(options);
        EXPECT_EQ(result.outcome, InstallResult::Outcome::installed) << result.message;
        auto run = AdministratorRecord::findLastRun();
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(ScriptResult::read(run->text).kind, ScriptResult::Kind::installed) << run->text;
        EXPECT_TRUE(run->text.contains("@vantrel signer " + juce::String::fromUTF8(row.status) + " | " +
                                       juce::String::fromUTF8(row.signer) + " | " + row.fingerprint))
            << run->text;
    }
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
    // The last step shows that the run got as far as the administrator's script; a package turned
    // down by an earlier check would stop at an earlier step.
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
    // The marker's full path brings slashes into the name, so the root lies several folders deep
    // and the command is spread over the parts of the path. Any place that evaluates the path as
    // shell text would put the pieces together again and create the marker.
    auto root = outer / ("home with space $(touch " + marker.getFullPathName() + ") `x` \"/root");
    runScriptsIn(root);

    mountVolume();
    auto result = install();
    EXPECT_TRUE(result.succeeded()) << result.message;
    EXPECT_EQ(missingDriverFiles(root.getChildFile("Library")), juce::StringArray());
    EXPECT_FALSE(marker.exists());
    // Finding the root's path in the log unchanged shows that it reached the tool as one piece,
    // with its spaces, backquotes and dollar sign still in place.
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
        // Another installed kext lacks its library, and kmutil, which builds one collection of them all,
        // says so: no verdict on this driver. The form is kmutil's as published from a real Mac
        // (vulgo/ga-h97n-wifi-hackintosh#31, for a WD drive's kext), with the kext and library of the answer
        // reported from macOS 11 that the project's issue 41 quotes (BlackBerry's USB driver, Apple's USB
        // mass storage class).
        {"11+, another kext's dependency is missing", 71,
         "No variant specified, falling back to release\nError Domain=KMErrorDomain Code=71 \"Unable to "
         "resolve "
         "dependencies: 'com.rim.driver.BlackBerryUSBDriverInt' names a dependency on "
         "'com.apple.iokit.IOUSBMassStorageClass', which was not found.\" UserInfo={NSLocalizedDescription="
         "Unable to resolve dependencies: 'com.rim.driver.BlackBerryUSBDriverInt' names a dependency on "
         "'com.apple.iokit.IOUSBMassStorageClass', which was not found.}",
         Kind::couldNotLoad},
        {"11+, another kext's dependency, in the reported words", 1,
         "Unable to resolve dependencies for com.rim.driver.BlackBerryUSBDriverInt: the dependency "
         "'com.apple.iokit.IOUSBMassStorageClass' was not found.",
         Kind::couldNotLoad},
        {"11+, another kext's dependency, and the driver not yet allowed", 1,
         "Unable to resolve dependencies for com.rim.driver.BlackBerryUSBDriverInt: the dependency "
         "'com.apple.iokit.IOUSBMassStorageClass' was not found.\nExtension with identifiers "
         "com.avid.driver.Avid00Family not approved to load. Please approve using System Settings.",
         Kind::approvalNeeded},
        {"11+, another kext's dependency and the driver's own", 1,
         "Error Domain=KMErrorDomain Code=71 \"Unable to resolve dependencies: "
         "'com.rim.driver.BlackBerryUSBDriverInt' names a dependency on "
         "'com.apple.iokit.IOUSBMassStorageClass', "
         "which was not found.\"\nError Domain=KMErrorDomain Code=71 \"Unable to resolve dependencies: "
         "'com.avid.driver.Avid00Family' names a dependency on 'com.apple.iokit.IOFireWireFamily', which was "
         "not found.\"",
         Kind::missingDependency, "com.apple.iokit.IOFireWireFamily"},
        {"10.15, another kext named by OSKext", 71,
         "/Library/Extensions/Other.kext - dependency 'com.apple.iokit.IOUSBFamily' not found.",
         Kind::couldNotLoad},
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
        juce::String command = "kextload /Library/Extensions/Avid00Family.kext"; // as the script said it
    };

    const juce::String kmutil = "kmutil load -p /Library/Extensions/Avid00Family.kext";

    const Case cases[] = {
        {"no request", "copied\nchanged\n", std::nullopt, -1, {}},
        {"empty", "", std::nullopt, -1, {}},
        {"a request and its answer", "copied\n" + loadReport(27, policyRefusal), Kind::approvalNeeded, 27,
         policyRefusal},
        {"a silent success", loadReport(0), Kind::loaded, 0, {}},
        {"asked, but the script ended during the request",
         "@vantrel load-begin\n@vantrel command " + kmutil + "\nRequesting user approval", Kind::couldNotLoad,
         -1, "Requesting user approval", kmutil},
        {"asked, but the script ended before it said the command",
         "@vantrel load-begin\n",
         Kind::couldNotLoad,
         -1,
         {},
         {}},
        {"a garbled end line",
         "@vantrel load-begin\nx\n@vantrel load-end yes\n",
         Kind::couldNotLoad,
         -1,
         "x",
         {}},
        {"the last request counts", loadReport(1, "first") + loadReport(0, "second", kmutil), Kind::loaded, 0,
         "second", kmutil},
        // Only the line right after the beginning is the command: the tool's own lines are what it wrote.
        {"a tool that writes a command line of its own",
         "@vantrel load-begin\n@vantrel command " + kmutil +
             "\n@vantrel command rm -rf /\n@vantrel load-end 0\n",
         Kind::loaded, 0, "@vantrel command rm -rf /", kmutil},
        {"a command line that is not the first",
         "@vantrel load-begin\nx\n@vantrel command kextload X\n@vantrel load-end 1\n",
         Kind::couldNotLoad,
         1,
         "x\n@vantrel command kextload X",
         {}},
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
        EXPECT_EQ(answer->command, c.command);
    }
}

TEST_F(InstallTest, EachCommandOfTheKextToolIsTheOneTheScriptSaysItRan)
{
    // The tool's commands are chosen in the prelude alone, from the kext tool the program names; each
    // script says each command as it runs it, with the system's root as a Mac has it. What the stand-ins
    // recorded is what ran, in the sandbox.
    using Tool = DriverFiles::KextTool;
    const juce::String kext = "/Library/Extensions/Avid00Family.kext";

    enum class Run
    {
        install,
        loadRequest,
        removal
    };

    struct Case
    {
        const char* name;
        Run run;
        Tool tool;
        juce::String bundleIdentifier; // the removal's
        juce::StringArray said, ran;   // ran: "ROOT" stands for the sandbox's root
    };

    const Case cases[] = {
        {"install, 10.15", Run::install, Tool::kextload, {}, {"kextload " + kext}, {"kextload ROOT" + kext}},
        {"install, 11 and later",
         Run::install,
         Tool::kmutil,
         {},
         {"kmutil load -p " + kext},
         {"kmutil load -p ROOT" + kext}},
        {"load request, 10.15",
         Run::loadRequest,
         Tool::kextload,
         {},
         {"kextload " + kext},
         {"kextload ROOT" + kext}},
        {"load request, 11 and later",
         Run::loadRequest,
         Tool::kmutil,
         {},
         {"kmutil load -p " + kext},
         {"kmutil load -p ROOT" + kext}},
        {"removal, 10.15, by identifier",
         Run::removal,
         Tool::kextload,
         "com.avid.driver.Avid00Family",
         {"kextunload -b com.avid.driver.Avid00Family", "kextcache --prune-staging"},
         {"kextunload -b com.avid.driver.Avid00Family", "kextcache --prune-staging"}},
        {"removal, 11 and later, by identifier",
         Run::removal,
         Tool::kmutil,
         "com.avid.driver.Avid00Family",
         {"kmutil unload -b com.avid.driver.Avid00Family", "kmutil clear-staging"},
         {"kmutil unload -b com.avid.driver.Avid00Family", "kmutil clear-staging"}},
        {"removal, 10.15, by path",
         Run::removal,
         Tool::kextload,
         {},
         {"kextunload " + kext, "kextcache --prune-staging"},
         {"kextunload ROOT" + kext, "kextcache --prune-staging"}},
        {"removal, 11 and later, by path",
         Run::removal,
         Tool::kmutil,
         {},
         {"kmutil unload -p " + kext, "kmutil clear-staging"},
         {"kmutil unload -p ROOT" + kext, "kmutil clear-staging"}},
        // A value holds anything, "=" included; it is said as a shell reads it.
        {"removal, an identifier a shell would split",
         Run::removal,
         Tool::kextload,
         "com.x=y it's $HOME",
         {"kextunload -b 'com.x=y it'\\''s $HOME'", "kextcache --prune-staging"},
         {"kextunload -b com.x=y it's $HOME", "kextcache --prune-staging"}},
    };

    const juce::StringArray tools{"kextload", "kextunload", "kmutil", "kextcache"};

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SandboxFolder root;
        auto checked = checkedPackage(fixtures / packageName);

        if (c.run == Run::removal)
        {
            ASSERT_EQ(ScriptResult::read(
                          runScriptIn(root.get(), AdministratorScript::install(checked, c.tool)).output)
                          .kind,
                      ScriptResult::Kind::installed);
            getSandboxCommandLog(root.get()).deleteFile();
        }

        auto script = c.run == Run::install ? AdministratorScript::install(checked, c.tool)
                      : c.run == Run::loadRequest
                          ? AdministratorScript::loadRequest(c.tool)
                          : AdministratorScript::removal(c.bundleIdentifier, c.tool, -1);
        auto run = runScriptIn(root.get(), script);
        EXPECT_EQ(run.status, 0) << run.output;

        juce::StringArray said, ran;

        for (auto& line : juce::StringArray::fromLines(run.output))
            if (line.startsWith("@vantrel command "))
                said.add(line.fromFirstOccurrenceOf("@vantrel command ", false, false));

        for (auto& line : juce::StringArray::fromLines(getSandboxCommandLog(root.get()).loadFileAsString()))
            if (tools.contains(line.upToFirstOccurrenceOf(" ", false, false)))
                ran.add(line);

        juce::StringArray expectedRan;

        for (auto& line : c.ran)
            expectedRan.add(line.replace("ROOT", root.get().getFullPathName()));

        EXPECT_EQ(said, c.said) << run.output;
        EXPECT_EQ(ran, expectedRan);

        if (c.run != Run::removal)
        {
            auto answer = ScriptOutput::readLoadAnswer(run.output);
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->command, c.said[0]) << "the command that ran is the one the program logs";
        }
    }
}

TEST_F(InstallTest, RootTakesEachValueByItsNameInAnyOrderAndStopsAtOneItDoesNotKnow)
{
    // The values in the opposite order (the items among them kept in theirs): the same installation.
    SandboxFolder root;
    auto script =
        AdministratorScript::install(checkedPackage(fixtures / packageName), DriverFiles::KextTool::kmutil);
    juce::StringArray reversed, items;

    for (auto& argument : script.arguments)
        if (argument.startsWith("item="))
            items.add(argument);

    for (int i = script.arguments.size(); --i >= 0;)
        if (!script.arguments[i].startsWith("item="))
            reversed.add(script.arguments[i]);

    for (int i = 0; i < items.size(); ++i)
        reversed.insert(2 + i, items[i]);

    ASSERT_EQ(reversed.size(), script.arguments.size());
    ASSERT_NE(reversed, script.arguments);
    script.arguments = reversed;
    auto run = runScriptIn(root.get(), script);
    EXPECT_EQ(ScriptResult::read(run.output).kind, ScriptResult::Kind::installed) << run.output;
    EXPECT_EQ(missingDriverFiles(root / "Library"), juce::StringArray());
    EXPECT_TRUE(
        getSandboxCommandLog(root.get())
            .loadFileAsString()
            .contains("kmutil load -p " + (root / "Library/Extensions/Avid00Family.kext").getFullPathName()));

    // A value of a name no script knows (a name the program spelt wrongly, say) is never taken as empty:
    // the script stops before it takes the lock or changes anything.
    for (auto* name : {"kext_tol=kmutil", "kmutil", "=x"})
    {
        SCOPED_TRACE(name);
        SandboxFolder other;
        auto removal = AdministratorScript::removal({}, DriverFiles::KextTool::kmutil, -1);
        removal.arguments.add(name);
        auto refused = runScriptIn(other.get(), removal);
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_EQ(ScriptOutput::lastLines(refused.output),
                  "The administrator script was given an unknown value (" +
                      juce::String(name).upToFirstOccurrenceOf("=", false, false) +
                      "); nothing was changed.");
        EXPECT_EQ(ScriptResult::read(refused.output).kind, ScriptResult::Kind::none);
        EXPECT_FALSE((other / "private/var/run/vantrel.lock").exists());
        EXPECT_EQ(getSandboxCommandLog(other.get()).loadFileAsString(), "") << "no tool ran";
    }
}

// The scripts that run as root, checked as the project's own scripts are.

TEST(GeneratedScripts, PassShellcheck)
{
    // A machine without the tool reports the test as skipped, which keeps it visible without
    // failing the run.
    if (!juce::File("/usr/bin/shellcheck").existsAsFile())
        GTEST_SKIP() << "shellcheck is not installed";

    SandboxFolder folder;
    AdministratorScript::CheckedPackage checked;
    // The path holds quotes, a space and a dollar sign, so a script that had it pasted in would
    // both fail the lint and contain the word looked for below.
    checked.package = juce::File("/Users/a \"quoted\" $name/Library/Caches/Vantrel/mount/Avid00Family.pkg");
    using Tool = DriverFiles::KextTool;

    // Installation and removal are generated for both load tools, and removal also with and
    // without a user at the screen (501 and -1), since a lint can judge just the text that was
    // generated.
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
        // The null line ending writes the text with its own line breaks, and the two false flags
        // keep it free of UTF-16 and of a byte order mark, so the lint sees what the shell would
        // be given.
        ASSERT_TRUE(file.replaceWithText(script.text, false, false, nullptr));
        // The dialect is named as sh, so constructs that work in bash alone are reported.
        auto run = runTool({"/usr/bin/shellcheck", "-s", "sh", file.getFullPathName()});
        EXPECT_TRUE(run.succeeded()) << run.output << "\n" << script.text;
        // The removal script is built with an identifier that contains Avid00Family, so this
        // covers that argument as well as the package's path.
        EXPECT_FALSE(script.text.contains("quoted") || script.text.contains("Avid00Family"))
            << "the values are arguments, not text";
    }
}

/** What the administrator scripts write into their lock for process pid: its id and its start time as
    BSD ps prints it on a Mac, read in the scripts' one time zone: strftime("%c") left-justified in 28
    columns (adv_cmds ps), its trailing spaces kept as a shell's $(…) keeps them. */
juce::String lockRecordOf(int pid, const juce::String& startTime = {})
{
    // Without a given start time, the running process is looked up with ps in UTC. Just the
    // newline is trimmed from its output, and padding then brings both sources to one width: "Thu
    // Jan  1 00:00:00 1970" has 24 characters and gets four spaces. A record that differed in
    // spaces alone would look like another process.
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
    // Giving a file away takes root's rights. For an ordinary user nothing happens and the path
    // stays their own, which the last check of the lock test allows for. lchown changes a link
    // itself and not its target.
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
        // True just where the lock is a plain file naming a live process with the start time that
        // process really has; each other arrangement must be taken over or ignored.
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
             // The record is well formed, but no process has this id any more, so there is nobody
             // to wait for.
             lockIn(root).replaceWithText(lockRecordOf(ended, "Thu Jan  1 00:00:00 1970"), false, false,
                                          "\n");
         },
         false},
        {"a lock whose process id now belongs to another process",
         [&](const juce::File& root) {
             // The id is alive, since it is this test's own, but the recorded start in 1970 is not
             // when this process began. Comparing the id alone would block the installation for as
             // long as the unrelated process lived.
             lockIn(root).replaceWithText(lockRecordOf(getpid(), "Thu Jan  1 00:00:00 1970"), false, false,
                                          "\n");
         },
         false},
        {"an empty lock", [&](const juce::File& root) { lockIn(root).create(); }, false},
        {"a folder where the lock should be",
         [&](const juce::File& root)
         {
             ASSERT_TRUE(lockIn(root).getChildFile("pid").create());
             // The id inside is that of a live process, so a script that looked into the folder
             // would refuse; the test expects the folder to be cleared away instead.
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
             // Opening a FIFO to read waits until someone opens it to write. Nobody does here, so
             // a script that still read the process id at this place would hang and not merely
             // fail.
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
             // The folder is given a file, so that its survival can be checked afterwards by
             // looking for that file.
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
        // Both parent folders must exist before arrange runs, because the cases plant files, links
        // and FIFOs directly in them.
        ASSERT_TRUE(lockIn(root.get()).getParentDirectory().createDirectory());
        ASSERT_TRUE(oldLockIn(root.get()).getParentDirectory().createDirectory());
        c.arrange(root.get());
        struct stat planted
        {
        };
        // The planted lock is read before the run, to be compared afterwards, and only if it is a
        // regular file: reading a FIFO would block the test itself. lstat keeps a link from being
        // mistaken for the file behind it.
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
            // The lock names this test's process, so the refusal has to report that id both as a
            // number and in its message.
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
            // exists() follows links, so a link whose target is gone would count as absent; asking
            // for a link separately closes that gap.
            EXPECT_FALSE(lockIn(root.get()).exists() || lockIn(root.get()).isSymbolicLink())
                << "taken over, and gone at the end";
        }

        // Nothing of the program's is left in the lock's folder, and nothing outside the sandbox changed.
        EXPECT_EQ(lockIn(root.get())
                      .getParentDirectory()
                      .findChildFiles(juce::File::findFilesAndDirectories, false, "vantrel.lock.*"),
                  juce::Array<juce::File>());
        EXPECT_EQ(precious.loadFileAsString(), "untouched");
        // The single entry is the precious file: nothing was added next to it through the planted
        // links.
        EXPECT_EQ(elsewhere.get().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);

        if (juce::String(c.name).startsWith("another user's folder named"))
        {
            // When the test does not run as root, the planted folder belongs to the same user as
            // the script, which may then remove it; the file has to survive only if it really was
            // given to someone else.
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
    ASSERT_TRUE(waitUntil([&] { return reached.exists(); }, 30000));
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
    // The result holds regular files alone: modes and empty folders do not take part in a
    // comparison made with it.
    std::map<juce::String, juce::MemoryBlock> found;

    // An item can be a single file. Its contents go under the empty relative path, so two such
    // items compare by their bytes even when they lie in different folders.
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
    // Links are passed over, because text found through one would belong to a file elsewhere and
    // not to what was put below the folder.
    for (auto& file : folder.findChildFiles(juce::File::findFiles, true, "*"))
        if (!file.isSymbolicLink() && file.loadFileAsString().contains(text))
            return true;

    return false;
}
} // namespace

namespace
{
/** Keeps appending to a file on a thread of its own, until stopped: a file that grows without end. */
class GrowingFile
{
public:
    ~GrowingFile() { stop(); }

    void start(const juce::File& file)
    {
        stop();
        going = true;
        writer = std::thread(
            [this, path = file.getFullPathName().toStdString()]
            {
                auto fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
                std::vector<char> zeros(1 << 16);

                while (fd >= 0 && going)
                    if (::write(fd, zeros.data(), zeros.size()) < 0)
                        break;

                if (fd >= 0)
                    ::close(fd);
            });

        // It exists (and grows) before the plant is over.
        waitUntil([&] { return file.existsAsFile(); }, 10000);
    }

    void stop()
    {
        going = false;

        if (writer.joinable())
            writer.join();
    }

private:
    std::atomic<bool> going{false};
    std::thread writer;
};

/** The 64-digit hexadecimal words of text (SHA-256 hashes, as the record and the log write them). */
juce::StringArray hashesIn(const juce::String& text)
{
    juce::StringArray found;
    juce::String word;

    for (auto c : text + " ")
    {
        if (juce::CharacterFunctions::isLetterOrDigit(c))
        {
            word += c;
            continue;
        }

        if (word.length() == 64 && word.containsOnly("0123456789abcdefABCDEF"))
            found.addIfNotAlreadyThere(word.toLowerCase());

        word.clear();
    }

    return found;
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
    GrowingFile growing;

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
        {"a symbolic link to a file only root may read",
         [&]
         {
             ASSERT_TRUE(package().deleteFile());
             ASSERT_TRUE(secret.createSymbolicLink(package(), true));
         },
         false},
        // Root used to block reading it for good, holding its lock, while ignoring every signal.
        {"a FIFO",
         [&]
         {
             ASSERT_TRUE(package().deleteFile());
             ASSERT_EQ(mkfifo(package().getFullPathName().toRawUTF8(), 0644), 0);
         },
         false},
        // Root used to copy from it until the disk was full.
        {"a symbolic link to a device that never ends",
         [&]
         {
             ASSERT_TRUE(package().deleteFile());
             ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(package(), true));
         },
         false},
        {"a file that grows without end",
         [&]
         {
             ASSERT_TRUE(package().deleteFile());
             growing.start(package());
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

    // Between the program's check and root's read: before the script starts; in the script, before root
    // asks for the package; and in the program, asked for it, before it opens it to send it.
    struct When
    {
        const char* name;
        const char* holdAt; // nullptr: before the script starts
    };

    const When whens[] = {{"before the script starts", nullptr},
                          {"in the script, before root asks for the package", "stage"},
                          {"in the program, asked for the package, before it sends it", "feed"}};

    const auto checkedHash = OutsideFile::sha256(fixtures / packageName).hex;
    const auto fingerprint =
        PackageSignature::read(SimulatedSignatures::answer(SimulatedSignatures::Case::signedByMaker, {}))
            .fingerprint.toLowerCase();

    for (auto& when : whens)
    {
        for (auto& p : plants)
        {
            SCOPED_TRACE(juce::String(when.name) + ": " + p.name);
            SandboxFolder root;
            system.volumes.deleteRecursively();
            system.volumes.createDirectory();
            mountVolume();
            SandboxTools tools;
            const auto inScript = when.holdAt != nullptr;

            if (inScript)
            {
                tools.holdAt = when.holdAt;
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

            // Each ends by itself, within seconds: the wait is bounded, and fails when it runs out.
            InstallResult result;
            std::atomic<bool> ended{false};
            std::thread run(
                [&]
                {
                    result = install();
                    ended = true;
                });

            if (inScript)
            {
                auto reached = tools.holdFile.getSiblingFile(tools.holdFile.getFileName() + ".reached");

                EXPECT_TRUE(waitUntil([&] { return reached.exists(); }, 30000));
                p.plant();
                tools.holdFile.create();
            }

            EXPECT_TRUE(waitUntil([&] { return ended.load(); }, 60000)) << "the installation did not end";
            run.join();
            growing.stop();
            tools.holdFile.deleteFile();
            tools.holdFile.getSiblingFile(tools.holdFile.getFileName() + ".reached").deleteFile();

            auto library = root / "Library";
            EXPECT_FALSE(anyFileHolds(root.get(), "ROOT-ONLY-SECRET")) << "never published";
            EXPECT_FALSE(anyFileHolds(root.get(), "6.6.6-planted")) << "never installed";
            EXPECT_FALSE(anyFileHolds(root.get(), "planted by the user")) << "never installed";
            EXPECT_EQ(library.findChildFiles(juce::File::findDirectories, false, ".vantrel-stage.*").size(),
                      0);
            EXPECT_FALSE((root / "private/var/run/vantrel.lock").exists()) << "no lock left";

            // Nothing of another file in the record: the only hashes there are the checked package's and
            // its signer's certificate's.
            auto recorded = AdministratorRecord::getFile().loadFileAsString();
            EXPECT_FALSE(recorded.contains("ROOT-ONLY-SECRET"));

            for (auto& hash : hashesIn(recorded))
                EXPECT_TRUE(hash == checkedHash || hash == fingerprint) << hash << "\n" << recorded;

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
                EXPECT_TRUE(result.message.contains(
                    "The installer package changed after it was checked; nothing was installed."))
                    << result.message;
                EXPECT_EQ(ScriptResult::read(recorded).kind, ScriptResult::Kind::packageChanged) << recorded;
            }

            work().deleteRecursively();
            system.temporary.getChildFile("003_Family_11.1.5.dmg").deleteFile();
        }
    }
}

// The staging folders: root uses only those it made, and what an interrupted run left in one never stops
// a later run.

namespace
{
/** A staging folder as a killed run leaves it (root's, mode 700), with an earlier version of item set
    aside in it: a file that holds text, or a folder holding one. */
juce::File plantLeftStage(const juce::File& library, const DriverItem& item, const juce::String& text)
{
    auto stage = library.getChildFile(".vantrel-stage.Kx81Qa");
    auto aside = stage.getChildFile("old").getChildFile(item.getName());
    auto file = item.isFolder ? aside.getChildFile("Contents/Info.plist") : aside;
    file.getParentDirectory().createDirectory();
    file.replaceWithText(text);
    chmod(stage.getFullPathName().toRawUTF8(), 0700);
    return stage;
}

/** The mode bits of path (not following a link); -1 when nothing is there. */
int modeOf(const juce::File& path)
{
    struct stat info
    {
    };

    return lstat(path.getFullPathName().toRawUTF8(), &info) == 0 ? (int)(info.st_mode & 07777) : -1;
}
} // namespace

TEST_F(InstallTest, AStagingFolderRootDidNotMakeIsLeftAloneAndNothingIsMovedFromIt)
{
    // Each holds a helper plist "set aside" whose place is empty: a run that trusted it would move it into
    // /Library/LaunchAgents (another user's file, where launchd starts it for everyone).
    SandboxFolder elsewhere;
    const auto& agent = DriverFiles::getAgent();

    struct Case
    {
        const char* name;
        std::function<juce::File(const juce::File& library)> plant;
        bool needsRoot = false; // giving a file to another user
    };

    auto planted = [&](const juce::File& library, const char* name, int mode)
    {
        auto stage = plantLeftStage(library, agent, "planted helper").getSiblingFile(name);
        library.getChildFile(".vantrel-stage.Kx81Qa").moveFileTo(stage);
        chmod(stage.getFullPathName().toRawUTF8(), (mode_t)mode);
        return stage;
    };

    const Case cases[] = {
        {"another user's folder",
         [&](const juce::File& library)
         {
             auto stage = planted(library, ".vantrel-stage.Ab12Cd", 0700);
             giveToAnotherUser(stage.getChildFile("old").getChildFile(agent.getName()));
             giveToAnotherUser(stage.getChildFile("old"));
             giveToAnotherUser(stage);
             return stage;
         },
         true},
        {"a folder anyone may write to",
         [&](const juce::File& library) { return planted(library, ".vantrel-stage.Ef34Gh", 0777); }},
        {"a folder its group may write to",
         [&](const juce::File& library) { return planted(library, ".vantrel-stage.Ij56Kl", 0770); }},
        {"a symbolic link to a folder elsewhere",
         [&](const juce::File& library)
         {
             auto target = plantLeftStage(elsewhere.get(), agent, "planted helper");
             auto link = library.getChildFile(".vantrel-stage.Mn78Op");
             target.createSymbolicLink(link, true);
             return link;
         }},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);

        if (c.needsRoot && geteuid() != 0)
            continue; // only root can give a folder to another user

        SandboxFolder root;
        runScriptsIn(root.get());
        auto library = root / "Library";
        ASSERT_TRUE(library.createDirectory());
        auto stage = c.plant(library);
        auto setAside = stage.getChildFile("old").getChildFile(agent.getName());
        ASSERT_EQ(setAside.loadFileAsString(), "planted helper");
        system.volumes.deleteRecursively();
        mountVolume();

        auto result = install();
        ASSERT_TRUE(result.succeeded()) << result.message;
        EXPECT_TRUE(root.get().getChildFile(agent.path).loadFileAsString().contains("helper 11.1.5"))
            << "the package's own helper, not the one planted";
        EXPECT_EQ(setAside.loadFileAsString(), "planted helper") << "left where it was";
        EXPECT_TRUE(stage.isDirectory()) << "and the folder with it";
        auto said = "Left alone: " + stage.getFullPathName() + " is not a staging folder of this program's";
        EXPECT_TRUE(AdministratorRecord::getFile().loadFileAsString().contains(said));

        // A removal leaves it alone too.
        auto removal = runScriptIn(
            root.get(), AdministratorScript::removal({}, DriverFiles::KextTool::kextload, -1, "removal"));
        EXPECT_EQ(ScriptResult::read(removal.output).kind, ScriptResult::Kind::removed) << removal.output;
        EXPECT_TRUE(removal.output.contains(said)) << removal.output;
        EXPECT_EQ(setAside.loadFileAsString(), "planted helper");
        EXPECT_FALSE(root.get().getChildFile(agent.path).exists());
    }
}

TEST_F(InstallTest, WhatAKilledRunSetAsideGoesBackOrIsKeptAsideAndNoLaterRunFails)
{
    // A killed run set the MIDI driver aside in its staging folder; its folder has gone since, or something
    // else stands where it was. The next installation or removal puts it back where it can, keeps it in a
    // folder of root's alone where it cannot, and goes on either way.
    SandboxFolder elsewhere;
    const auto& plugin = DriverFiles::getItems()[2];
    ASSERT_EQ(plugin.path, "Library/Audio/MIDI Drivers/Avid 003 Family.plugin");

    enum class Then
    {
        install,
        removal
    };

    struct Case
    {
        const char* name;
        std::function<void(const juce::File& library)> arrange;
        Then then;
        bool keptAside;
    };

    const Case cases[] = {
        {"its folders have gone; then an installation",
         [](const juce::File& library) { library.getChildFile("Audio").deleteRecursively(); }, Then::install,
         false},
        {"its folders have gone; then a removal",
         [](const juce::File& library) { library.getChildFile("Audio").deleteRecursively(); }, Then::removal,
         false},
        {"a file stands where one of its folders was; then a removal",
         [](const juce::File& library)
         {
             library.getChildFile("Audio").deleteRecursively();
             library.getChildFile("Audio").replaceWithText("a file");
         },
         Then::removal, true},
        {"a link to a folder elsewhere stands where one of its folders was; then a removal",
         [&](const juce::File& library)
         {
             library.getChildFile("Audio").deleteRecursively();
             elsewhere.get().createSymbolicLink(library.getChildFile("Audio"), true);
         },
         Then::removal, true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SandboxFolder root;
        runScriptsIn(root.get());
        system.volumes.deleteRecursively();
        mountVolume();
        auto library = root / "Library";
        ASSERT_TRUE(library.getChildFile("Audio/MIDI Drivers").createDirectory());
        plantLeftStage(library, plugin, "the earlier MIDI driver");
        c.arrange(library);

        if (c.then == Then::install)
        {
            auto result = install();
            ASSERT_TRUE(result.succeeded()) << result.message;
            EXPECT_EQ(missingDriverFiles(library), juce::StringArray());

            // Put back into a folder made again as the installation makes it, then replaced.
            EXPECT_EQ(modeOf(library.getChildFile("Audio")), 0755);
            EXPECT_EQ(modeOf(library.getChildFile("Audio/MIDI Drivers")), 0755);
            EXPECT_FALSE(anyFileHolds(root.get(), "the earlier MIDI driver"));
        }
        else
        {
            auto removal = runScriptIn(
                root.get(), AdministratorScript::removal({}, DriverFiles::KextTool::kextload, -1, "removal"));
            EXPECT_EQ(removal.status, 0) << removal.output;
            EXPECT_EQ(ScriptResult::read(removal.output).kind, ScriptResult::Kind::removed) << removal.output;
        }

        auto recorded = AdministratorRecord::getFile().loadFileAsString();
        EXPECT_TRUE(recorded.contains("Finishing what an interrupted run left in " +
                                      library.getChildFile(".vantrel-stage.Kx81Qa").getFullPathName()))
            << recorded;
        EXPECT_EQ(library.findChildFiles(juce::File::findDirectories, false, ".vantrel-stage.*").size(), 0);
        auto kept = library.findChildFiles(juce::File::findDirectories, false, ".vantrel-kept.*");

        if (c.keptAside)
        {
            // Kept whole in a folder of root's alone, which the record names.
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(modeOf(kept[0]), 0700);
            EXPECT_EQ(
                kept[0].getChildFile(plugin.getName()).getChildFile("Contents/Info.plist").loadFileAsString(),
                "the earlier MIDI driver");
            EXPECT_TRUE(recorded.contains("@vantrel kept /" + plugin.path + " " + kept[0].getFullPathName()))
                << recorded;
            EXPECT_EQ(elsewhere.get().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0)
                << "nothing is put back through a link";
        }
        else
        {
            EXPECT_EQ(kept.size(), 0);
            EXPECT_FALSE(anyFileHolds(root.get(), "the earlier MIDI driver"));
        }
    }
}

// What else root takes from the user: nothing of the payload's own metadata, nothing of the program's
// environment, and no lock held for a program that stops sending.

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>

namespace
{
/** The metadata that files and folders below folder carry beyond their names, data and modes: extended
    attributes (where Linux keeps ACLs too, as system.posix_acl_*), the "nodump" file flag, and "._"
    entries. */
juce::StringArray metadataBelow(const juce::File& folder)
{
    juce::StringArray found;
    auto entries = folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*");
    entries.add(folder);

    for (auto& entry : entries)
    {
        auto path = entry.getFullPathName().toRawUTF8();
        auto name = entry.getRelativePathFrom(folder);
        char names[4096] = {};
        auto length = llistxattr(path, names, sizeof(names));

        for (ssize_t at = 0; at < length; at += (ssize_t)std::strlen(names + at) + 1)
            found.add(name + ": attribute " + juce::String(names + at));

        if (entry.getFileName().startsWith("._"))
            found.add(name + ": an AppleDouble entry");

        auto fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        long flags = 0;

        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_NODUMP_FL) != 0)
            found.add(name + ": flag nodump");

        if (fd >= 0)
            ::close(fd);
    }

    return found;
}
} // namespace

TEST_F(InstallTest, WhatRootInstallsCarriesNothingOfThePayloadsOwnMetadata)
{
    // The payload records extended attributes (a quarantine among them), ACLs that let another user write,
    // a file flag and an AppleDouble entry (make-fixture.sh --metadata, as far as Linux can hold them).
    ASSERT_TRUE(makeFixture(fixtures.get(), {"--metadata"}));

    // It does: extracted as root extracts it, without telling bsdtar otherwise, they come along.
    SandboxFolder unpacked;
    auto tree = unpacked / "tree";
    ASSERT_TRUE(tree.createDirectory());
    ASSERT_TRUE(runProcess({"/usr/bin/bsdtar", "-xf", (fixtures / packageName).getFullPathName(), "-C",
                            unpacked.get().getFullPathName()}));
    auto extracted =
        ::runTool({"/usr/bin/bsdtar", "-xf",
                   (unpacked / InstallerImage::componentName).getChildFile("Payload").getFullPathName(), "-C",
                   tree.getFullPathName()});
    auto carried = metadataBelow(tree);

    if (!carried.contains("Library/Extensions/Avid00Family.kext/Contents/Info.plist: attribute "
                          "user.com.apple.quarantine"))
        GTEST_SKIP() << "this file system keeps no extended attributes here: " << extracted.output
                     << carried.joinIntoString("\n");

    EXPECT_TRUE(carried.contains("Library/LaunchAgents/com.avid.00family.helper.plist: attribute "
                                 "system.posix_acl_access") ||
                geteuid() != 0)
        << carried.joinIntoString("\n");
    EXPECT_TRUE(carried.contains(
        "Library/Audio/MIDI Drivers/Avid 003 Family.plugin/Contents/._Info.plist: an AppleDouble entry"));

    SandboxFolder root;
    runScriptsIn(root.get());
    mountVolume();
    auto result = install();
    ASSERT_TRUE(result.succeeded()) << result.message;

    for (auto& item : DriverFiles::getItems())
        EXPECT_EQ(metadataBelow(root.get().getChildFile(item.path)).joinIntoString("\n"), "") << item.path;

    // What macOS's bsdtar is told, which Linux cannot show: no Mac metadata, no HFS compression, and no
    // "._" entry, which it would merge into the file beside it with that entry's ACLs and attributes.
    EXPECT_TRUE(getSandboxCommandLog(root.get())
                    .loadFileAsString()
                    .contains("tar --no-acls --no-xattrs --no-fflags --no-mac-metadata "
                              "--nopreserveHFSCompression --exclude ._* -xf "))
        << getSandboxCommandLog(root.get()).loadFileAsString();
}
#endif

TEST_F(InstallTest, NothingOfTheProgramsEnvironmentReachesRootOrItsTools)
{
    // The privileged start passes the program's whole environment on: what a user could set there to
    // misdirect a shell or the tools it starts.
    SandboxFolder hostile;
    auto marker = hostile / "ran";
    auto startup = hostile / "startup.sh";
    ASSERT_TRUE(startup.replaceWithText("touch '" + marker.getFullPathName() + "'\n"));
    const juce::StringArray environment{
        "BASH_ENV=" + startup.getFullPathName(),
        "ENV=" + startup.getFullPathName(),
        "BASH_FUNC_say%%=() { touch '" + marker.getFullPathName() + "'; }",
        "SHELLOPTS=xtrace:noclobber",
        "PS4=$(touch '" + marker.getFullPathName() + "')",
        "IFS=/",
        "CDPATH=" + hostile.get().getFullPathName(),
        "TMPDIR=" + hostile.get().getFullPathName(),
        "CFFIXED_USER_HOME=" + hostile.get().getFullPathName(),
        "HOME=" + hostile.get().getFullPathName(),
        "DYLD_INSERT_LIBRARIES=" + hostile.get().getFullPathName() + "/x.dylib",
        "PATH=" + hostile.get().getFullPathName() + ":/usr/bin:/bin",
        "LC_ALL=de_DE.UTF-8",
        "LANG=de_DE.UTF-8",
        "TZ=Asia/Tokyo",
        "POSIXLY_CORRECT=",
    };

    SandboxFolder root;
    SandboxTools tools;
    tools.environment = environment;
    tools.environmentLog = root.get().getSiblingFile(root.get().getFileName() + "-environment");
    runScriptsIn(root.get(), tools);
    mountVolume();
    auto result = install();
    ASSERT_TRUE(result.succeeded()) << result.message;
    EXPECT_FALSE(marker.exists()) << "nothing of the environment ran";

    // What every tool root started was given: the fixed environment, and what the shells add themselves.
    juce::StringArray seen;
    juce::MemoryBlock written;
    tools.environmentLog.loadFileAsData(written);

    for (size_t at = 0, end = 0; at < written.getSize(); at = end + 1)
    {
        for (end = at; end < written.getSize() && written[end] != 0;)
            ++end;

        seen.add(juce::String::fromUTF8(static_cast<const char*>(written.getData()) + at, (int)(end - at)));
    }

    tools.environmentLog.deleteFile();
    ASSERT_FALSE(seen.isEmpty());
    const juce::StringArray allowed{"PATH", "LC_ALL", "TZ", "HOME", "PWD", "OLDPWD", "SHLVL", "_"};

    for (auto& line : seen)
    {
        auto name = line.upToFirstOccurrenceOf("=", false, false);
        EXPECT_TRUE(allowed.contains(name) || name.startsWith("VANTREL_")) << line;
        EXPECT_FALSE(line.contains(hostile.get().getFullPathName())) << line;
    }

    EXPECT_TRUE(seen.contains("LC_ALL=C"));
    EXPECT_TRUE(seen.contains("TZ=UTC0"));
    EXPECT_TRUE(seen.contains("HOME=/var/root"));
}

TEST_F(InstallTest, AProgramThatStopsSendingThePackageHoldsTheLockForSecondsOnly)
{
    // The program, asked for the package, sends nothing and keeps its end open (as when the user's
    // processes stop it): root gives up after its limit, changes nothing and lets go of the lock.
    SandboxFolder root;
    SandboxTools tools;
    tools.holdAt = "feed";
    tools.holdFile = root.get().getSiblingFile(root.get().getFileName() + "-go");
    tools.receiveLimitSeconds = 2;
    runScriptsIn(root.get(), tools);
    mountVolume();

    std::atomic<bool> ended{false};
    InstallResult result;
    std::thread run(
        [&]
        {
            result = install();
            ended = true;
        });

    auto record = [&] { return AdministratorRecord::getFile().loadFileAsString(); };

    waitUntil([&] { return record().contains("@vantrel result "); }, 60000);

    EXPECT_FALSE(tools.holdFile.exists()) << "the program still holds the package back";
    EXPECT_EQ(ScriptResult::read(record()).kind, ScriptResult::Kind::packageChanged) << record();
    EXPECT_TRUE(record().contains("Nothing more of the installer package came for 2 seconds.")) << record();

    EXPECT_TRUE(waitUntil([&] { return ended.load(); }, 60000)) << "the installation did not end";
    tools.holdFile.create();
    run.join();
    tools.holdFile.deleteFile();
    tools.holdFile.getSiblingFile(tools.holdFile.getFileName() + ".reached").deleteFile();

    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(result.message.contains("The installer package changed after it was checked"))
        << result.message;
    EXPECT_FALSE((root / "private/var/run/vantrel.lock").exists());
    EXPECT_EQ(installedItems(root.get()), juce::StringArray());
    EXPECT_TRUE(logText().contains("was not sent whole to the script")) << logText();
}
