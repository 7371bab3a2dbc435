// The installation as the program runs it (copy, expand, extract, the administrator step, macOS's answer),
// each failure with its text, the load request asked again, and the install log.

#include "engine/administrator/ScriptResult.h"
#include "engine/base/InstallLog.h"
#include "support/InstallFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

// Runs one installation against the fixture's prepared runner answer and checks what was handed to
// the administrator runner, not what a real script did. macOS's refusal to load (status 27) still
// counts as an installation: the outcome is installed, and the refusal is carried separately in
// result.load.
TEST_F(InstallTest, SuccessRunsTheScriptAsAdministratorAsksForTheLoadAndTidiesUp)
{
    mountVolume();
    // Put there beforehand so that the last check can tell tidying up from wiping: the work folder
    // must go while this image stays.
    system.temporary.getChildFile("003_Family_11.1.5.dmg").replaceWithText("the downloaded image");
    auto result = install();
    EXPECT_TRUE(result.succeeded()) << result.message;
    EXPECT_EQ(result.outcome, InstallResult::Outcome::installed);

    // The script starts from a fixed environment, with nothing of the program's, in Apple's bash (whatever
    // /bin/sh selects) in POSIX mode, which keeps root, stops at the first error, and reads it as text: no
    // file that the user's programs could rewrite is run as root. What it works on follows as its
    // arguments, never in its text.
    EXPECT_EQ(runTool, "/usr/bin/env");
    // These ten arguments fill places 0 to 9 of runArgs. After bash's -c comes the script text at
    // place 10, then the name it sees as $0 at place 11, then its own arguments.
    const juce::StringArray start{"-i",
                                  "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
                                  "LC_ALL=C",
                                  "TZ=UTC0",
                                  "HOME=/var/root",
                                  "/bin/bash",
                                  "--posix",
                                  "-p",
                                  "-e",
                                  "-c"};
    // This has to stop the test rather than just report, because the next line reads ten strings
    // through a bare pointer and would run past the end of a shorter array.
    ASSERT_GE(runArgs.size(), start.size() + 2);
    EXPECT_EQ(juce::StringArray(runArgs.begin(), start.size()), start);
    EXPECT_EQ(runArgs[start.size() + 1], "vantrel") << "the script's name";

    // The package is not named to root: root reads it from the program, which sends it when asked.
    auto package = system.volumes.getChildFile("Avid 003 Family").getChildFile(packageName);
    // Taken from the package on the volume, independently of the installation, so the size and
    // hash passed to root are compared with the file's real content.
    auto hash = OutsideFile::sha256(package);
    EXPECT_FALSE(runArgs.contains(package.getFullPathName())) << runArgs.joinIntoString("\n");
    EXPECT_EQ(system.privilegedInput.file, package);
    EXPECT_EQ(system.privilegedInput.size, hash.size);
    EXPECT_EQ(system.privilegedInput.askedBy, "@vantrel send-package");
    EXPECT_TRUE(scriptAtRun().contains("say \"@vantrel send-package\""));
    EXPECT_TRUE(runArgs.contains("package_size=" + juce::String(hash.size))) << "the size root reads at most";
    EXPECT_TRUE(runArgs.contains("package_sha256=" + hash.hex)) << "the hash root holds its copy to";

    for (auto& item : DriverFiles::getItems())
        EXPECT_TRUE(runArgs.contains("item=" + item.path)) << item.path;

    auto script = juce::StringArray::fromLines(scriptAtRun());
    EXPECT_EQ(script[1], "export PATH=/usr/bin:/bin:/usr/sbin:/sbin") << "the search path comes first";
    EXPECT_EQ(script[2], "export LC_ALL=C") << "macOS's tools answer in English, as their text is read";
    EXPECT_FALSE(scriptAtRun().contains("spctl")) << "Gatekeeper's rules have no place for kexts";

    EXPECT_EQ(steps, cannedSteps);
    EXPECT_EQ(result.load.kind, LoadAnswer::Kind::approvalNeeded);
    EXPECT_EQ(result.load.status, 27);
    EXPECT_EQ(result.load.command, "kextload /Library/Extensions/Avid00Family.kext");
    EXPECT_EQ(result.load.output, policyRefusal);

    // What earlier versions left in the user's work folder is gone; the image stays for a reinstallation.
    EXPECT_FALSE(work().exists());
    EXPECT_TRUE(system.temporary.getChildFile("003_Family_11.1.5.dmg").existsAsFile());
}

// Runs a table of failures, each in a system of its own, and checks the message's parts, the step
// it stopped at and the tidying up. A message is the failure's text, then optional details, then
// the log's place, with an empty line between them.
TEST_F(InstallTest, EachFailureHasItsTextTheDetailsAndWhereTheLogIs)
{
    struct Case
    {
        const char* name;
        // Called after the loop has set its defaults and just before install(), so whatever it
        // sets, such as runnerAnswer, wins over them.
        std::function<void(InstallSystem&)> arrange;
        // Must equal result.failure as a whole and also be the first line of the message.
        juce::String text;
        // Empty means that nothing may stand there, "*" accepts any output where the exact wording
        // comes from a tool, and anything else must match to the letter.
        juce::String details; // what the message says between its text and the log's place
        Step lastStep;
    };

    // The package's own steps run as root, in the real script (a sandbox root of the test's own).
    SandboxFolder scriptRoot;

    // Two of the cases capture scriptRoot by reference, so it has to be declared before this table
    // and outlive the loop that runs them.
    const Case cases[] = {
        {"no volume", [](InstallSystem&) {}, "Installer disk image not mounted", {}, Step::checking},
        {"a plain file named like the volume",
         [](InstallSystem& t) { t.system.volumes.getChildFile("Avid 003 Family").replaceWithText("x"); },
         "Installer disk image not mounted",
         {},
         Step::checking},
        {"no package on the volume",
         [](InstallSystem& t) { t.system.volumes.getChildFile("Avid 003 Family").createDirectory(); },
         "Could not copy installer", "*", Step::checking},
        {"a FIFO in the package's place (never waited on)",
         [](InstallSystem& t)
         {
             // Opening a FIFO for reading normally blocks until a writer comes, and none ever does
             // here. An installation that simply opened the package would hang the test instead of
             // failing it.
             auto volume = t.system.volumes.getChildFile("Avid 003 Family");
             volume.createDirectory();
             mkfifo(volume.getChildFile(packageName).getFullPathName().toRawUTF8(), 0644);
         },
         "Could not copy installer", "*", Step::checking},
        {"corrupt package",
         [&](InstallSystem& t)
         {
             // The package is overwritten after mounting, and the real script then runs in the
             // sandbox, so the failure comes from expanding it and not from a prepared answer.
             t.mountVolume().getChildFile(packageName).replaceWithText("this is no xar archive");
             t.runScriptsIn(scriptRoot.get());
         },
         "Failed to expand package", "*", Step::expanding},
        {"corrupt payload",
         [&](InstallSystem& t)
         {
             // The damaged package has to be made before the volume is mounted, so that it is the
             // one found there. It can still be expanded, which is why this case gets one step
             // further than the corrupt package.
             EXPECT_TRUE(makeFixture(t.fixtures.get(), {"--corrupt-payload"}));
             t.mountVolume();
             t.runScriptsIn(scriptRoot.get());
         },
         "Failed to extract archive", "*", Step::extracting},
        {"the script's last lines and step",
         [](InstallSystem& t)
         {
             t.mountVolume();
             // Of the eight lines that are not "@vantrel" markers, the message keeps the last six,
             // from "3" to "Could not open package". The markers are left out of the details: the
             // step line selects the failure's text, and the result line becomes the closing
             // sentence.
             t.runnerAnswer = ranWithStatus(
                 1,
                 "@vantrel step copying\n@vantrel step expanding\npkgutil: line one\nline 2\n3\n4\n5\n6\n7\n"
                 "Could not open package\n@vantrel result failed expanding 1\n");
         },
         "Failed to expand package",
         "3\n4\n5\n6\n7\nCould not open package\nAdministrator step: it stopped while expanding the package, "
         "and no driver file was left half-copied: each is as it was before, or the new one.",
         Step::expanding},
        {"administrator approval not given",
         [](InstallSystem& t)
         {
             t.mountVolume();
             // The script never ran and so reported no step, which leaves the last step at
             // approving.
             t.runnerAnswer = approvalRefused();
         },
         "Failed to install driver", "Administrator approval was not given; nothing was installed.",
         Step::approving},
        {"script failed",
         [](InstallSystem& t)
         {
             t.mountVolume();
             // The empty line at the end must not reach the message. Without a result line there
             // is no closing sentence about the administrator step either.
             t.runnerAnswer =
                 ranWithStatus(1, "@vantrel step installing\ncp: /x/DHS: No such file or directory\n\n");
         },
         "Failed to install driver", "cp: /x/DHS: No such file or directory", Step::installing},
        {"script says which step failed",
         [](InstallSystem& t)
         {
             t.mountVolume();
             // The step and the result name different stages on purpose of the check: "installing"
             // decides the failure's text and the last step, while "swapping" decides the sentence
             // about putting the driver files in place.
             t.runnerAnswer = ranWithStatus(
                 1, "@vantrel step installing\nmv: rename failed\n@vantrel result failed swapping 1\n");
         },
         "Failed to install driver",
         "mv: rename failed\nAdministrator step: it stopped while putting the driver files in place, and no "
         "driver file was left half-copied: each is as it was before, or the new one.",
         Step::installing},
        {"script ended well but never said it installed",
         [](InstallSystem& t)
         {
             t.mountVolume();
             // Exit status 0 alone is not success: without the script's own result line the run
             // counts as failed, and its output becomes the details.
             t.runnerAnswer = ranWithStatus(0, "@vantrel step installing\ncopied something\n");
         },
         "Failed to install driver", "copied something", Step::installing},
        {"another administrator script at work",
         [](InstallSystem& t)
         {
             t.mountVolume();
             // The number after lock-held is the process that holds the lock and appears in the
             // message. As no step was reported, the last step stays at approving.
             t.runnerAnswer = ranWithStatus(4, "@vantrel result lock-held 4242\n");
         },
         "Failed to install driver",
         "Another installation or removal of the driver is running (process 4242); nothing was changed. Wait "
         "until it has finished, then try again.",
         Step::approving},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new system for each case keeps one case's steps, log and leftovers out of the next
        // one's checks.
        InstallSystem fresh;
        ASSERT_TRUE(fresh.fixtureMade);
        // The default answer is a complete success, so a case can fail only through what its own
        // arrangement does, never because the runner had nothing to say.
        fresh.runnerAnswer = ranWithStatus(0, loadReport(0));

        // Leftovers of an earlier run must be gone before anything else happens.
        fresh.work().getChildFile("pkg/leftover").create();

        c.arrange(fresh);
        auto result = fresh.install();
        auto message = result.message;

        EXPECT_FALSE(result.succeeded());
        EXPECT_EQ(result.failure, c.text);
        // Empty lines are kept as parts. A message without details splits into three (text, empty
        // line, log line), so more than three parts means that some tool output is in it.
        auto parts = juce::StringArray::fromTokens(message, "\n", {});
        EXPECT_EQ(parts[0], c.text) << message;
        EXPECT_TRUE(message.endsWith("\n\n" + fresh.fullLogLine())) << message;

        if (c.details == "*")
            EXPECT_GT(parts.size(), 3) << "what the tool wrote: " << message;
        else if (c.details.isNotEmpty())
            EXPECT_EQ(message, c.text + "\n\n" + c.details + "\n\n" + fresh.fullLogLine());
        else
            EXPECT_EQ(message, c.text + "\n\n" + fresh.fullLogLine());

        // The step last reported while running and the one stored in the result must agree.
        EXPECT_EQ(fresh.steps.back(), c.lastStep);
        EXPECT_EQ(result.lastStep, c.lastStep);
        // A failed installation must not carry a load answer, since macOS is asked only once the
        // files are in place.
        EXPECT_EQ(result.load.kind, LoadAnswer::Kind::notAsked);
        EXPECT_FALSE(fresh.work().exists())
            << "a failed run's work folder goes too; the log keeps what happened";
    }
}

// Packs links into the payload and lets the real script meet them in a sandbox. Both directions
// are checked: nothing arrives in the installation root, and the file the link leads to keeps its
// content.
TEST_F(InstallTest, ALinkInThePayloadIsNamedInTheMessageAndNothingIsInstalled)
{
    SandboxFolder elsewhere;
    // The spaces and the apostrophe in the name also put the quoting of paths to the test, as this
    // path is handed on to the fixture script.
    auto target = elsewhere / "someone else's folder";
    ASSERT_TRUE(target.createDirectory());
    ASSERT_TRUE(target.getChildFile("precious").replaceWithText("untouched"));

    struct Case
    {
        const char* name;
        juce::StringArray fixture; // make-fixture.sh's options
        // A link that is itself a driver item is named by its full path below the root. One inside
        // a folder is named from that folder on, so the long path given to the fixture shortens to
        // "DHS/DHS.txt".
        const char* link;          // as the message names it
    };

    const Case cases[] = {
        {"the kext is a link",
         {"--symlinked-kext", target.getFullPathName()},
         "Library/Extensions/Avid00Family.kext"},
        {"a file deep inside a folder is a link",
         {"--link", "Library/Application Support/Digidesign/DHS/DHS.txt",
          target.getChildFile("precious").getFullPathName()},
         "DHS/DHS.txt"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        InstallSystem fresh;
        SandboxFolder root;
        // With the real script running, the refusal comes from its own look at the extracted
        // files.
        fresh.runScriptsIn(root.get());
        ASSERT_TRUE(makeFixture(fresh.fixtures.get(), c.fixture));
        fresh.mountVolume();

        auto result = fresh.install();
        EXPECT_EQ(result.message,
                  juce::String("Failed to install driver\n\nThe driver files hold a symbolic link (") +
                      c.link + "); nothing was installed.\n\n" + fresh.fullLogLine());
        EXPECT_EQ(installedItems(root.get()), juce::StringArray());
        EXPECT_EQ(target.getChildFile("precious").loadFileAsString(), "untouched");
    }
}

// Goes through four macOS versions with four answers each, sixteen installations in all. Every one
// must succeed, whatever macOS says to the load request, because that answer is reported beside
// the outcome and does not decide it.
TEST_F(InstallTest, EachAnswerOfEachMacOSToolIsReadAndLogged)
{
    using Kind = LoadAnswer::Kind;

    struct Version
    {
        const char* version;
        int type;
        const char* command;
    };

    // The last row claims type 0x100, which is lower than the 0x10f of 10.15.7, and still expects
    // kmutil. The command therefore cannot be chosen by simply comparing the type numbers.
    const Version versions[] = {
        {"10.15.7", 0x10f, "kextload /Library/Extensions/Avid00Family.kext"},
        {"11.7.10", 0x110, "kmutil load -p /Library/Extensions/Avid00Family.kext"},
        {"13.6", 0x112, "kmutil load -p /Library/Extensions/Avid00Family.kext"},
        {"15.1", 0x100, "kmutil load -p /Library/Extensions/Avid00Family.kext"},
    };

    for (auto& v : versions)
    {
        for (auto kind : {Kind::loaded, Kind::approvalNeeded, Kind::restartNeeded, Kind::couldNotLoad})
        {
            InstallSystem fresh;
            ASSERT_TRUE(fresh.fixtureMade);
            SandboxFolder root;
            SandboxTools tools;
            // Sets what the sandbox's load tool will answer, so the kind checked below has been
            // read back from tool output and not passed straight through.
            tools.load = kind;
            fresh.runScriptsIn(root.get(), tools);
            fresh.claimVersion(v.version, v.type);
            fresh.mountVolume();

            auto result = fresh.install();
            LoadAnswer expected;
            // Needed only for its readable name in the trace of a failing combination.
            expected.kind = kind;
            SCOPED_TRACE(juce::String(v.version) + ", " + expected.getName());
            ASSERT_TRUE(result.succeeded()) << result.message;
            EXPECT_EQ(result.load.kind, kind) << result.load.output;
            EXPECT_EQ(result.load.command, v.command);

            auto log = fresh.logText();
            EXPECT_TRUE(
                log.contains("---- Asking macOS to load the driver\n$ " + juce::String(v.command) + "\n"))
                << log;
            // The two lines must follow each other directly, so the answer is the last thing
            // logged before the result.
            EXPECT_TRUE(log.contains("Answer: " + result.load.getName() + "\nResult: success")) << log;

            // A successful load may print nothing, so output is demanded only for the other
            // answers.
            if (kind != Kind::loaded)
            {
                EXPECT_TRUE(result.load.output.isNotEmpty());
                EXPECT_TRUE(log.contains(result.load.output));
            }
        }
    }
}

// Asks for the load without mounting a volume, so success also shows that no installer package is
// needed. The script captured from the first request is then run for real in a sandbox to see
// which commands it issues.
TEST_F(InstallTest, AskingAgainRunsOnlyTheLoadRequest)
{
    claimVersion("13.6", 0x112);
    runnerAnswer = ranWithStatus(0, loadReport(0));
    auto result = Installation::requestLoad();

    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.load.kind, LoadAnswer::Kind::loaded);
    auto script = scriptAtRun();
    EXPECT_EQ(juce::StringArray::fromLines(script)[1], "export PATH=/usr/bin:/bin:/usr/sbin:/sbin");

    // What it does, run against a sandbox: only the load request, under the administrator scripts' lock;
    // nothing copied, moved, staged or touched.
    SandboxFolder root;
    // The request above was met by a prepared answer and ran nothing. Here the same tool and
    // arguments are executed, and the result is read from the script's own output.
    auto ran = runScriptInSandbox(root.get(), runTool, runArgs);
    EXPECT_EQ(ScriptResult::read(ran.output).kind, ScriptResult::Kind::asked) << ran.output;
    // Trimmed so that no empty line follows the last command, which is looked up by its index
    // below.
    auto commands = juce::StringArray::fromLines(getSandboxCommandLog(root.get()).loadFileAsString().trim());
    auto lock = (root / "private/var/run/vantrel.lock").getFullPathName();
    EXPECT_TRUE(commands.contains("kmutil load -p " +
                                  (root / "Library/Extensions/Avid00Family.kext").getFullPathName()))
        << commands.joinIntoString("\n");
    EXPECT_EQ(commands[commands.size() - 1], "rm -f " + lock) << "the lock it held goes last";

    // An allowlist rather than a search for forbidden commands: any new command in the script
    // fails here until it is added deliberately.
    for (auto& command : commands)
        EXPECT_TRUE(command.startsWith("kmutil load ") || command.startsWith("ps -o ") ||
                    command.startsWith("rm -f " + lock) || command.startsWith("rm -rf " + lock) ||
                    command == "rm -rf " + (root / "Library/Logs/Vantrel").getFullPathName())
            << "only the lock (and a record folder that is not there yet): " << command;

    // The load request names a kext below this folder, yet the folder must not come into being
    // through it.
    EXPECT_FALSE((root / "Library/Extensions").exists());
    EXPECT_EQ(
        (root / "Library").findChildFiles(juce::File::findDirectories, false, ".vantrel-stage.*").size(), 0);
    EXPECT_TRUE(logText().contains(", load request started ")) << logText();

    // The same request with approval refused: the outcome is notAuthorized, and the load stays
    // notAsked instead of keeping the earlier answer.
    runnerAnswer = approvalRefused();
    result = Installation::requestLoad();
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.outcome, InstallResult::Outcome::notAuthorized);
    EXPECT_EQ(result.load.kind, LoadAnswer::Kind::notAsked);
}

// The install log.

TEST_F(InstallTest, TheLogTellsTheWholeRun)
{
    SandboxFolder root;
    // Prepared answers would leave the signer line and the tools' output out of the log, so the
    // real script runs here.
    runScriptsIn(root.get());
    mountVolume();
    ASSERT_TRUE(install().succeeded());

    auto log = logText();
    EXPECT_TRUE(log.startsWith("==== Vantrel 1.0.1.2, installation started ")) << log;
    EXPECT_TRUE(log.contains("System: Mac OSX 10.15.7 (type 0x10f)\n"));
    EXPECT_TRUE(log.contains("Processor: Intel (hw.cputype=0x01000007)\n"));

    // Each step, in order, with its command line and how it ended.
    juce::StringArray order{
        "---- Checking the installer package\n",
        "SHA-256 " + OutsideFile::sha256(fixtures / packageName).hex,
        "---- Checking the package's signature\n$ /usr/sbin/pkgutil --check-signature",
        "exit status 0",
        "Signature: trusted. The installer package is signed by Avid Technology, Inc. (team "
        "Q7X2M4K9PZ)",
        "---- The script run as administrator\n#!/bin/sh -e\nexport PATH",
        "---- Its arguments\n",
        "---- Installing the driver files\n$ /usr/bin/env -i",
        "---- Asking macOS to load the driver\n$ kextload",
        "exit status 27",
        "system policy prevents loading",
        "Answer: approval needed",
        "Result: success"};
    // Where the last part was found. Each search starts from here, so a part that appears only
    // earlier in the log counts as missing.
    int at = 0;

    for (auto& part : order)
    {
        auto found = log.indexOf(at, part);
        EXPECT_GE(found, 0) << "missing or out of order: " << part << "\n" << log;
        // A missing part gives -1, and the maximum then keeps the old position: at 500 the search
        // goes on from 500. One gap is reported once and the later parts are still checked in
        // order.
        at = juce::jmax(at, found);
    }

    EXPECT_TRUE(log.contains(scriptAtRun())) << "the exact script text";
    juce::StringArray arguments;
    // Starts after "vantrel", the script's name, which leaves just the arguments the script itself
    // receives. The fixed environment and the script text are left out.
    arguments.addArray(runArgs, runArgs.indexOf("vantrel") + 1);
    EXPECT_TRUE(log.contains(ToolRun::quoteCommandLine(arguments)))
        << "and its arguments, as a shell would read them";
    EXPECT_TRUE(
        log.contains("@vantrel signer signed by a developer certificate issued by Apple for distribution | "
                     "Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ) | 3C910E5A"))
        << "what root's copy was held to";

    // The next run appends.
    system.volumes.deleteRecursively();
    ASSERT_EQ(install().message, "Installer disk image not mounted\n\n" + fullLogLine());
    auto second = logText();
    // The whole earlier text must still stand at the front, and the new result is looked for only
    // in what follows it.
    EXPECT_TRUE(second.startsWith(log));
    EXPECT_TRUE(
        second.fromFirstOccurrenceOf(log, false, false).contains("Result: Installer disk image not mounted"));
}

TEST_F(InstallTest, TheLogIsBoundedAndRotated)
{
    mountVolume();

    // A step that writes far too much is kept to its beginning and end.
    juce::String chatty;
    // Sixteen characters repeated 65,536 times make 1 MiB on one line, so the output has to be cut
    // within a line and not merely between lines.
    chatty << "first line\n"
           << juce::String::repeatedString("0123456789abcdef", 64 * 1024) << "\nlast line\n";
    // The report comes after the flood. The installation succeeds only if the script's output is
    // read in full, even though the log keeps just part of it.
    runnerAnswer = ranWithStatus(0, chatty + loadReport(27, policyRefusal));
    ASSERT_TRUE(install().succeeded());

    auto log = system.logs.getChildFile("install.log");
    // The limit applies to the step's output; the extra 64 KiB leaves room for the headings, the
    // script's text and the rest of the entry.
    EXPECT_LT(log.getSize(), (juce::int64)InstallLog::outputLimit + 64 * 1024);
    EXPECT_TRUE(logText().contains("first line"));
    EXPECT_TRUE(logText().contains("last line"));
    EXPECT_TRUE(logText().contains("bytes left out"));

    // Past 1 MiB the log is moved aside before the next run; one older copy is kept.
    auto older = system.logs.getChildFile("install.log.1");
    ASSERT_TRUE(older.replaceWithText("an even older log"));
    // Ten bytes past the limit. Each "x" is one byte in the file, so the string's length can be
    // compared with the size of the moved file below.
    juce::String big = juce::String::repeatedString("x", (int)InstallLog::rotationSize + 10);
    ASSERT_TRUE(log.replaceWithText(big));

    ASSERT_TRUE(install().succeeded());
    // The size shows that the big log took the place of the even older one instead of being added
    // to it.
    EXPECT_EQ(older.getSize(), big.length());
    EXPECT_TRUE(logText().startsWith("==== Vantrel"));
    EXPECT_LT(log.getSize(), InstallLog::rotationSize);
}

// Blocks the log's folder and runs one installation that succeeds and one that fails. Neither
// outcome may change for want of a log; only the line that tells its place disappears from the
// message.
TEST_F(InstallTest, ALogThatCannotBeWrittenNeverStopsTheInstallation)
{
    // A plain file where the log folder should be: nothing can be written below it, even by root.
    ASSERT_TRUE(system.logs.getParentDirectory().createDirectory());
    ASSERT_TRUE(system.logs.replaceWithText("not a folder"));
    mountVolume();

    EXPECT_TRUE(install().succeeded());

    // A failure then tells no log's place.
    system.volumes.deleteRecursively();
    EXPECT_EQ(install().message, "Installer disk image not mounted");
}
