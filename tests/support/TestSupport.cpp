/*
 * Lets a test drive JUCE's message loop by hand, find and answer alert windows, and run the
 * program against a fake Mac made of folders. The waits rest on runUntil, which alternates between
 * a condition and short turns of the loop, so they belong on the message thread. FakePlatform
 * records what the program asks of it, then answers from a test's handler or preset value where
 * there is one, and otherwise from a built-in default. The remaining helpers build tool results
 * and script output in the shape the program reads, or run the command line with captured streams.
 */
#include "support/TestSupport.h"

#include "cli/CommandLine.h"
#include "platform/PosixProcess.h"
#include "simulation/SimulatedPlatform.h"

#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!done())
    {
        // The condition is tested once more on the way out, so one that came true during the last
        // turn still counts as success.
        if (juce::Time::getMillisecondCounter() > end)
            return done();

        // False means the loop has been told to stop; waiting longer would handle nothing, so the
        // condition's present state is the answer.
        if (!juce::MessageManager::getInstance()->runDispatchLoopUntil(5))
            return done();
    }

    return true;
}

void settle()
{
    // Messages are handled in the order they were posted: once this one has arrived, so have all before it.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    // The callback shares ownership of the flag because it may still be queued when a timed-out
    // wait has already returned.
    juce::MessageManager::callAsync([delivered] { *delivered = true; });

    // Once the loop has been told to stop (the program quits), nothing more is handled: that is no fault.
    if (!runUntil([&] { return delivered->load(); }, 60000) &&
        !juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        ADD_FAILURE() << "the messages posted so far were not all handled within a minute";
}

void pump(int milliseconds)
{
    // The backlog is handled before the time starts to count, so slow earlier messages cannot use
    // up the milliseconds asked for.
    settle();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

juce::Array<juce::AlertWindow*> findAlerts()
{
    juce::Array<juce::AlertWindow*> alerts;

    // The cast also accepts classes derived from AlertWindow, so the program's own boxes are found
    // if they derive from it.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            alerts.add(alert);

    return alerts;
}

juce::AlertWindow* waitForAlert(int timeoutMs)
{
    // The result is ignored because the count below decides: none and more than one both fail the
    // test, and the failure names the alerts found.
    runUntil([] { return !findAlerts().isEmpty(); }, timeoutMs);
    auto alerts = findAlerts();

    if (alerts.size() == 1)
        return alerts.getFirst();

    juce::StringArray titles;

    for (auto* alert : alerts)
        titles.add("\"" + alert->getName() + "\"");

    ADD_FAILURE() << (alerts.isEmpty()
                          ? "no alert within " + juce::String(timeoutMs) + " ms"
                          : juce::String(alerts.size()) + " alerts: " + titles.joinIntoString(", "));
    return nullptr;
}

bool answerAlert(juce::AlertWindow* alert, const juce::String& button, int timeoutMs)
{
    if (alert == nullptr)
    {
        ADD_FAILURE() << "no alert to answer with \"" << button << "\"";
        return false;
    }

    if (!alertButtons(alert).contains(button))
    {
        ADD_FAILURE() << "the alert \"" << alert->getName() << "\" has no button \"" << button
                      << "\", only: " << alertButtons(alert).joinIntoString(", ");
        return false;
    }

    // Gone means deleted, which clears a SafePointer, whatever is made at the same address next (the next
    // alert often is): a look for the address among the windows could wait for nothing.
    juce::Component::SafePointer<juce::AlertWindow> answered(alert);
    // The click takes effect through the message loop, so it is the wait below that lets the alert
    // close.
    answered->triggerButtonClick(button);

    if (runUntil([&] { return answered == nullptr; }, timeoutMs))
        return true;

    // The alert can still be read here: the wait failed only because the SafePointer was not
    // cleared.
    ADD_FAILURE() << "the alert \"" << alert->getName() << "\" was still there " << timeoutMs
                  << " ms after \"" << button << "\"";
    return false;
}

// Takes the message from the accessibility description, expected as the title, a full stop, a
// space and the message: "Error. Disk full" under the title "Error" gives "Disk full". Another
// shape comes back marked, so that a comparison with the bare message fails visibly.
juce::String alertMessage(juce::AlertWindow* alert)
{
    auto prefix = alert->getName() + ". ";
    auto description = alert->getDescription();
    return description.startsWith(prefix) ? description.substring(prefix.length())
                                          : "<no title>" + description;
}

juce::StringArray alertButtons(juce::AlertWindow* alert)
{
    juce::StringArray texts;

    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            texts.add(button->getButtonText());

    return texts;
}

SandboxFolder::SandboxFolder()
{
    // Named after this process: tests run in parallel processes in the same folder, and a name that only
    // did not exist yet could be taken by two of them at once (and one would then delete the other's).
    static std::atomic<int> made{0};
    auto base = juce::File::getCurrentWorkingDirectory().getChildFile("sandbox");
    // The second folder made by process 4321 is sandbox/t4321-2. Process ids are reused, so
    // leftovers under the same name are deleted before the folder is made.
    folder = base.getChildFile("t" + juce::String((int)getpid()) + "-" + juce::String(++made));
    folder.deleteRecursively();
    folder.createDirectory();
}

SandboxFolder::~SandboxFolder()
{
    folder.deleteRecursively();

    // What the sandbox's stand-ins keep beside a root made here.
    getSandboxCommandLog(folder).deleteFile();
    getSandboxToolsFolder(folder).deleteRecursively();
}

FakePlatform::FakePlatform()
{
    root = sandbox / "root";
    volumes = sandbox / "Volumes";
    temporary = sandbox / "Caches/Vantrel";
    // The logs and support folders are only named, not created, unlike the other three.
    logs = sandbox / "Logs/Vantrel";
    support = sandbox / "Support/Vantrel";
    root.createDirectory();
    volumes.createDirectory();
    temporary.createDirectory();
}

bool FakePlatform::readSystemValue(const char* name, int32_t& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Every read is counted, failed ones too. An entry whose first is false fails like an absent
    // name, and value is then left untouched.
    ++systemValueReads[name];
    auto found = systemValues.find(name);

    if (found == systemValues.end() || !found->second.first)
        return false;

    value = found->second.second;
    return true;
}

bool FakePlatform::openDocument(const juce::File& file)
{
    {
        // The lock ends before the handler runs, so a handler may call methods that take the same
        // mutex, such as listAttachedImages, without deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        openedDocuments.add(file.getFullPathName());
    }
    ++openRequests;
    return onOpenDocument ? onOpenDocument(file) : true;
}

ToolRun FakePlatform::expandPackage(const juce::File& package, const juce::File& destination)
{
    return getNativePlatform().expandPackage(package, destination);
}

ToolRun FakePlatform::extractArchive(const juce::File& archive, const juce::File& destination)
{
    return getNativePlatform().extractArchive(archive, destination);
}

ToolRun FakePlatform::runWithPermissions(const juce::String& tool, const juce::StringArray& args,
                                         const std::function<void()>& started, const LineCallback& onLine,
                                         const ToolInput& input)
{
    ++privilegedRuns;
    {
        std::lock_guard<std::mutex> lock(mutex);
        privilegedInput = input;
    }

    // Without a handler the run counts as refused, so a test must opt in to privileged work. The
    // handler is not passed the input, which is kept in privilegedInput instead.
    return onRunWithPermissions ? onRunWithPermissions(tool, args, started, onLine) : approvalRefused();
}

ToolRun ranWithStatus(int status, const juce::String& output)
{
    ToolRun run;
    run.commandLine = {"/bin/sh", "-c", "..."};
    run.outcome = ToolRun::Outcome::exited;
    run.status = status;
    run.output = output;
    return run;
}

juce::String loadReport(int status, const juce::String& text, const juce::String& command)
{
    // Status 71 with the text "no" gives load-begin, the command, "no", load-end 71 and the
    // result. Empty text adds no line, and the result says installed whatever the status.
    return "@vantrel load-begin\n@vantrel command " + command + "\n" +
           (text.isEmpty() ? juce::String() : text + "\n") + "@vantrel load-end " + juce::String(status) +
           "\n@vantrel result installed\n";
}

void feedLines(const juce::String& output, const LineCallback& onLine)
{
    if (onLine == nullptr)
        return;

    // Trailing whitespace goes first, so the newline ending the output is not passed on as an
    // extra empty line: "a\nb\n" makes two calls.
    for (auto& line : juce::StringArray::fromLines(output.trimEnd()))
        onLine(line);
}

ToolRun approvalRefused()
{
    ToolRun run;
    run.commandLine = {"/bin/sh", "-c", "..."};
    run.outcome = ToolRun::Outcome::notAuthorized;
    return run;
}

bool makeFixture(const juce::File& folder, const juce::StringArray& options)
{
    juce::StringArray command{"/bin/bash", VANTREL_SCRIPTS_DIR "/make-fixture.sh", folder.getFullPathName()};
    command.addArray(options);
    return runProcess(command);
}

// Checks only that the files exist, not what they hold. The paths returned are relative to
// library, and an empty list means all are there.
juce::StringArray missingDriverFiles(const juce::File& library)
{
    juce::StringArray missing;

    for (auto* path : {"Application Support/Avid/{F4CDDB0D-C92E-4914-82D7-178F384992DF}/Support.txt",
                       "Application Support/Digidesign/DHS/DHS.txt",
                       "Audio/MIDI Drivers/Avid 003 Family.plugin/Contents/Info.plist",
                       "Extensions/Avid00Family.kext/Contents/Info.plist",
                       "Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family",
                       "LaunchAgents/com.avid.00family.helper.plist"})
        if (!library.getChildFile(path).existsAsFile())
            missing.add(path);

    return missing;
}

ToolRun FakePlatform::attachDiskImage(const juce::File& image, const juce::File& mountPoint)
{
    ++attaches;

    if (onAttach != nullptr)
        return onAttach(image, mountPoint);

    // By default the image is unpacked as an archive into mountPoint, which must already exist for
    // bsdtar's -C.
    return runTool({"/usr/bin/bsdtar", "-xf", image.getFullPathName(), "-C", mountPoint.getFullPathName()});
}

ToolRun FakePlatform::listAttachedImages()
{
    ++attachedImagesLookups;

    // A complete answer set by the test comes first, then a list of images it set, and only then
    // one derived from the volumes folder.
    if (attachedImagesAnswer.has_value())
        return *attachedImagesAnswer;

    if (attachedImages.has_value())
        return SimulatedDiskImages::info(*attachedImages);

    juce::File opened;
    {
        std::lock_guard<std::mutex> lock(mutex);

        // The loop runs to the end, so the disk image opened last wins; it is then reported for
        // every volume.
        for (auto& document : openedDocuments)
            if (juce::File(document).hasFileExtension("dmg"))
                opened = juce::File(document);
    }

    std::vector<SimulatedDiskImages::Attached> attached;

    for (auto& volume : getVolumesFolder().findChildFiles(juce::File::findDirectories, false, "*"))
    {
        auto image = opened;

        if (image == juce::File())
        {
            // With no image opened, each volume gets its own: a volume "Foo" is reported as coming
            // from images/Foo.dmg, created empty so that the path exists.
            image = (sandbox / "images").getChildFile(volume.getFileName() + ".dmg");

            if (!image.existsAsFile())
                image.create();
        }

        attached.push_back({image, volume});
    }

    return SimulatedDiskImages::info(attached);
}

ToolRun FakePlatform::detachDiskImage(const juce::File& mountPoint)
{
    ++detaches;
    mountPoint.deleteRecursively();
    // The mount point stays behind as an empty folder, ready to be attached to again.
    mountPoint.createDirectory();
    return ranWithStatus(0);
}

const juce::String policyRefusal = "/Library/Extensions/Avid00Family.kext failed to load - (libkern/kext) "
                                   "system policy prevents loading; check the system/kernel logs for errors "
                                   "or try kextutil(8).";

CommandLineRun runCommandLine(const juce::StringArray& args, std::optional<juce::StringArray> answers)
{
    std::ostringstream out, err;
    CommandLine::Console console{out, err, nullptr};
    int asked = 0;

    // Without answers readLine stays unset. An empty list does set it, and the first question then
    // meets the end of input, as does any question after the last answer.
    if (answers.has_value())
        console.readLine = [&]() -> std::optional<juce::String>
        {
            if (asked >= answers->size())
                return std::nullopt;

            return (*answers)[asked++];
        };

    CommandLineRun run;
    run.status = CommandLine::run(args, console, "Vantrel");
    run.out = out.str();
    run.err = err.str();
    return run;
}
