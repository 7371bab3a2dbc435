/*
 * Plays the part of a real Mac with one sandbox folder that holds the volumes, caches, logs and
 * install root. An opened disk image is unpacked into the volumes folder, and runWithPermissions
 * hands the install script to runScriptInSandbox, which rewrites its paths before running it. When
 * slow is set, pauses are added and mounting moves to the mounter thread. mountLock keeps two
 * mounts apart, and the thread must be joined before it is replaced or the object goes.
 */
#include "Simulation.h"

#include "Pages.h"
#include "PosixProcess.h"

namespace
{
const juce::String rootSearchPath = "export PATH=/usr/bin:/bin:/usr/sbin:/sbin\n";

/** A file read in small pieces over a few seconds, as a slow network would deliver it. */
class SlowStream : public juce::InputStream
{
public:
    explicit SlowStream(std::unique_ptr<juce::InputStream> sourceStream) : source(std::move(sourceStream))
    {
        // A file of 100,000 bytes gives pieces of 4,000: about 25 reads of 120 ms, some three
        // seconds. A length below 25, or an unknown one given as -1, divides to 0, and without the
        // lower limit of 1 read would ask for no bytes.
        piece = (int)juce::jmax((juce::int64)1, source->getTotalLength() / 25);
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }

    int read(void* buffer, int bytes) override
    {
        juce::Thread::sleep(120);
        return source->read(buffer, juce::jmin(bytes, piece));
    }

private:
    std::unique_ptr<juce::InputStream> source;
    int piece = 1;
};
} // namespace

ToolRun runScriptInSandbox(const juce::File& root, const juce::String& tool, const juce::StringArray& args,
                           const std::function<void()>& started, SandboxTools tools)
{
    ToolRun run;
    run.commandLine = juce::StringArray(tool);
    run.commandLine.addArray(args);

    // indexOf gives -1 when there is no "-c", so scriptAt is then 0; with the args "-c", script it
    // is 1. The test below also catches a "-c" that ends the list.
    auto scriptAt = args.indexOf("-c") + 1;

    if (scriptAt <= 0 || scriptAt >= args.size() || !root.createDirectory())
    {
        run.reason = "no script given";
        return run;
    }

    auto script = args[scriptAt];

    // The script names the system's tools through its own search path; the stand-ins go in front of it.
    // Without that line the real spctl and chown would run, so such a script is not run at all.
    if (!script.contains(rootSearchPath))
    {
        run.reason = "the script does not set its search path";
        return run;
    }

    auto bin = root.getChildFile(".bin");
    bin.createDirectory();

    for (auto name : {"spctl", "chown"})
    {
        auto standIn = bin.getChildFile(name);
        auto status = juce::String(name) == "spctl" ? tools.spctlStatus : 0;
        // Writes a script that appends its own name and arguments to the log and exits with the
        // status. It has no byte order mark, since the file must begin with "#!".
        standIn.replaceWithText(juce::String("#!/bin/sh\necho \"") + name +
                                    " $*\" >> \"$VANTREL_SANDBOX_LOG\"\n" + "exit " + juce::String(status) +
                                    "\n",
                                false, false, nullptr);
        standIn.setExecutePermission(true);
    }

    // Only paths that directly follow a double quote are moved: with the root /tmp/box,
    // "/Library/Extensions" becomes "/tmp/box/Library/Extensions". The root is escaped because it
    // lands inside a double-quoted shell string.
    auto sandboxed =
        script.replace("\"/Library", "\"" + escapeInDoubleQuotes(root.getFullPathName()) + "/Library")
            .replace(rootSearchPath,
                     "export PATH=" + bin.getFullPathName() + ":/usr/bin:/bin:/usr/sbin:/sbin\n");

    juce::StringArray command{
        "/usr/bin/env", "VANTREL_SANDBOX_LOG=" + root.getChildFile("commands.log").getFullPathName(), tool};
    command.addArray(args);
    // env, the log variable and the tool stand before the args, so args[i] is command[i + 3].
    command.set(scriptAt + 3, sandboxed);

    if (started != nullptr)
        started();

    runProcess(command, &run);
    run.commandLine = juce::StringArray(tool);
    run.commandLine.addArray(args);
    return run;
}

SimulatedPlatform::SimulatedPlatform(const juce::File& sandboxFolder, const juce::URL& address)
    : sandbox(sandboxFolder), downloadAddress(address)
{
    getVolumesFolder().createDirectory();
}

SimulatedPlatform::~SimulatedPlatform()
{
    // The mounter thread uses this object, and destroying a std::thread that is still joinable
    // ends the program.
    if (mounter.joinable())
        mounter.join();
}

void SimulatedPlatform::pause(int milliseconds) const
{
    if (slow)
        juce::Thread::sleep(milliseconds);
}

bool SimulatedPlatform::readSystemValue(const char* name, int32_t& value)
{
    // An Intel Mac: its processor type, and no translation key at all.
    if (juce::String(name) != "hw.cputype")
        return false;

    value = 0x01000007;
    return true;
}

juce::File SimulatedPlatform::getTemporaryFolder()
{
    auto folder = sandbox.getChildFile("Caches/Vantrel");
    folder.createDirectory();
    return folder;
}

std::unique_ptr<juce::InputStream> SimulatedPlatform::openDownloadFile(const juce::File& file)
{
    auto stream = Platform::openDownloadFile(file);

    if (stream == nullptr || !slow)
        return stream;

    return std::make_unique<SlowStream>(std::move(stream));
}

bool SimulatedPlatform::mount(const juce::File& image)
{
    // The stand-in disk image is an archive of the volume's contents.
    std::lock_guard<std::mutex> lock(mountLock);
    auto volume = getVolumesFolder().getChildFile("Avid 003 Family");
    // Unpacks beside the volume and moves the result into place at the end, so the volume never
    // appears half filled. A failed unpacking leaves an earlier volume alone, because that is
    // deleted only afterwards.
    auto mounting = getVolumesFolder().getChildFile(".mounting");
    mounting.deleteRecursively();

    if (!mounting.createDirectory() ||
        !runProcess({"/usr/bin/bsdtar", "-xf", image.getFullPathName(), "-C", mounting.getFullPathName()}))
    {
        mounting.deleteRecursively();
        return false;
    }

    volume.deleteRecursively();
    return mounting.moveFileTo(volume);
}

bool SimulatedPlatform::openDocument(const juce::File& file)
{
    if (!file.hasFileExtension("dmg"))
    {
        if (onOpenDocument != nullptr)
            onOpenDocument(file);

        return file.exists();
    }

    if (!slow)
        return mount(file);

    // As on a Mac, opening returns at once; the volume appears once the image has been verified.
    if (mounter.joinable())
        mounter.join();

    // The file is captured by copy, as the thread outlives this call. True is returned before the
    // result of mount is known, and a failure there is not reported.
    mounter = std::thread(
        [this, file]
        {
            juce::Thread::sleep(2500);
            mount(file);
        });
    return true;
}

bool SimulatedPlatform::openSecuritySettings()
{
    if (onSecuritySettings != nullptr)
        onSecuritySettings();

    return true;
}

ToolRun SimulatedPlatform::expandPackage(const juce::File& package, const juce::File& destination)
{
    pause(1200);
    return getNativePlatform().expandPackage(package, destination);
}

ToolRun SimulatedPlatform::extractArchive(const juce::File& archive, const juce::File& destination)
{
    pause(1200);
    return getNativePlatform().extractArchive(archive, destination);
}

ToolRun SimulatedPlatform::runWithPermissions(const juce::String& tool, const juce::StringArray& args,
                                              const std::function<void()>& started)
{
    pause(2000); // the user reads the system's dialog and types the password

    // Takes one refusal per call without a lock: a failed exchange reloads left, and the loop ends
    // when none remain. With refusals at 2, two calls are refused without started being called,
    // and the third runs the script.
    for (auto left = refusals.load(); left > 0;)
    {
        if (refusals.compare_exchange_weak(left, left - 1))
        {
            ToolRun refused;
            refused.commandLine = juce::StringArray(tool);
            refused.commandLine.addArray(args);
            refused.outcome = ToolRun::Outcome::notAuthorized;
            refused.reason = "the simulated dialog was cancelled";
            return refused;
        }
    }

    return runScriptInSandbox(
        getInstallRoot(), tool, args,
        [this, started]
        {
            if (started != nullptr)
                started();

            pause(1500);
        },
        tools);
}

juce::Result SimulatedPlatform::requestRestart()
{
    if (restartFailure.isNotEmpty())
        return juce::Result::fail(restartFailure);

    if (onRestart != nullptr)
        onRestart();

    return juce::Result::ok();
}

void SimulatedPlatform::reset()
{
    if (mounter.joinable())
        mounter.join();

    getVolumesFolder().deleteRecursively();
    getVolumesFolder().createDirectory();
    getInstallRoot().deleteRecursively();
    getLogFolder().deleteRecursively();
}
