/*
 * Answers the engine's questions about the system from values and callbacks that a test sets, with
 * its folders in a scratch folder of its own, while package and archive unpacking goes to the
 * native platform. Requests are counted in atomics, and the mutex guards recorded data that other
 * threads may touch. A disk image passed to openDocument is remembered and later named by
 * listAttachedImages, so the order of these two calls matters.
 */
#include "support/FakePlatform.h"

#include "platform/PosixProcess.h"
#include "simulation/Sandbox.h"

#include <juce_events/juce_events.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

SandboxFolder::SandboxFolder()
{
    // Named after this process: tests run in parallel processes in the same folder, and a name that only
    // did not exist yet could be taken by two of them at once (and one would then delete the other's).
    static std::atomic<int> made{0};
    auto base = juce::File::getCurrentWorkingDirectory().getChildFile("sandbox");
    folder = base.getChildFile("t" + juce::String((int)getpid()) + "-" + juce::String(++made));
    // Process ids are reused, so a run that crashed may have left a folder of this very name;
    // clearing it first guarantees an empty start.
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
    logs = sandbox / "Logs/Vantrel";
    // Logs and support are only named here, not created, so a test starts with neither folder on
    // disk.
    support = sandbox / "Support/Vantrel";
    root.createDirectory();
    volumes.createDirectory();
    temporary.createDirectory();
}

bool FakePlatform::readSystemValue(const char* name, int32_t& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Counted before the lookup, so reads of unknown names count too.
    ++systemValueReads[name];
    auto found = systemValues.find(name);

    // A name can be listed and still fail: the pair's first member false, as for
    // sysctl.proc_translated by default, means no answer, and value stays untouched.
    if (found == systemValues.end() || !found->second.first)
        return false;

    value = found->second.second;
    return true;
}

bool FakePlatform::openDocument(const juce::File& file)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        openedDocuments.add(file.getFullPathName());
    }
    // Raised after the path is recorded, so whoever sees the count rise finds the document in the
    // list. The callback runs without the lock, because the mutex is not recursive and a callback
    // may take it.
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
        // The callback has no parameter for the input, so it is stored first. The lock ends before
        // the call, since InstallSystem's callbacks lock the same mutex.
        std::lock_guard<std::mutex> lock(mutex);
        privilegedInput = input;
    }

    return onRunWithPermissions ? onRunWithPermissions(tool, args, started, onLine) : approvalRefused();
}

bool FakePlatform::answerFileChooser(const juce::String&, const juce::String& patterns,
                                     std::function<void(const juce::File&)> onChosen)
{
    ++chooserShown;
    chooserPatterns = patterns;
    // The answer arrives from the message loop after this method has returned, so it needs a loop
    // that runs. The file is copied now; changing chosenFile later does not alter this answer.
    juce::MessageManager::callAsync([onChosen, file = chosenFile] { onChosen(file); });
    return true;
}

ToolRun FakePlatform::attachDiskImage(const juce::File& image, const juce::File& mountPoint)
{
    ++attaches;

    if (onAttach != nullptr)
        return onAttach(image, mountPoint);

    return runTool({"/usr/bin/bsdtar", "-xf", image.getFullPathName(), "-C", mountPoint.getFullPathName()});
}

ToolRun FakePlatform::listAttachedImages()
{
    ++attachedImagesLookups;

    // A whole canned answer wins over a set list, and both win over the list worked out from the
    // folders below.
    if (attachedImagesAnswer.has_value())
        return *attachedImagesAnswer;

    if (attachedImages.has_value())
        return SimulatedDiskImages::info(*attachedImages);

    juce::File opened;
    {
        std::lock_guard<std::mutex> lock(mutex);

        // Later entries overwrite earlier ones: after a.dmg, b.dmg and c.pkg were opened, b.dmg is
        // taken.
        for (auto& document : openedDocuments)
            if (juce::File(document).hasFileExtension("dmg"))
                opened = juce::File(document);
    }

    std::vector<SimulatedDiskImages::Attached> attached;

    // getVolumesFolder also raises volumeLookups, so each list built here adds one to that count.
    for (auto& volume : getVolumesFolder().findChildFiles(juce::File::findDirectories, false, "*"))
    {
        auto image = opened;

        // With no image opened, each volume gets an empty file named after it, such as images/Avid
        // 003 Family.dmg, so that the image path listed exists.
        if (image == juce::File())
        {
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
    // Emptying and remaking the folder stands for unmounting: the contents go, but the path
    // remains for another attach.
    mountPoint.deleteRecursively();
    mountPoint.createDirectory();
    return ranWithStatus(0);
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

// The outcome, not the status, marks the refusal: InstallSystem's canned run checks it to skip the
// started callback and the output.
ToolRun approvalRefused()
{
    ToolRun run;
    run.commandLine = {"/bin/sh", "-c", "..."};
    run.outcome = ToolRun::Outcome::notAuthorized;
    return run;
}
