#include "simulation/SimulatedPlatform.h"

#include "engine/base/StopRequest.h"
#include "engine/image/InstallerImage.h"
#include "platform/PosixProcess.h"
#include "simulation/SimulatedStreams.h"

#include <juce_events/juce_events.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

SimulatedPlatform::SimulatedPlatform(const juce::File& sandboxFolder, const juce::URL& address)
    : sandbox(sandboxFolder), downloadAddress(address)
{
    // JUCE creates missing parent folders too, so the sandbox itself exists after this call.
    getVolumesFolder().createDirectory();

    // The simulated Mac started when its sandbox was made, before anything happened in it.
    if (!sandbox.getChildFile("boot-time").existsAsFile())
        markStarted();
}

void SimulatedPlatform::markStarted()
{
    sandbox.createDirectory();
    // Stored as decimal milliseconds since 1970, which getBootTime parses back. The whole text is
    // replaced, so only the latest start is kept.
    sandbox.getChildFile("boot-time").replaceWithText(juce::String(juce::Time::currentTimeMillis() - 1000));
}

SimulatedPlatform::~SimulatedPlatform()
{
    // Destroying a std::thread that is still joinable ends the program, and the mounting thread
    // uses this object's members, so destruction waits for it to finish.
    if (mounter.joinable())
        mounter.join();
}

int SimulatedPlatform::getOperatingSystemType()
{
    // As JUCE 7.0.5 reports it: 10.x as 0x100 | x, 11 to 13 as 0x110 to 0x112, later ones as plain 0x100.
    if (version.major == 10)
        return 0x100 | version.minor;

    // Adding 5 carries the major version into the next hex digit: 11 becomes 16, giving 0x110, and
    // 13 becomes 18, giving 0x112. For comparison, 10.15 gives 0x10f above.
    if (version.major >= 11 && version.major <= 13)
        return 0x100 | (version.major + 5);

    return 0x100;
}

// Costs nothing unless slow is set, so callers can place it wherever a real Mac would take time.
void SimulatedPlatform::pause(int milliseconds) const
{
    if (slow)
        juce::Thread::sleep(milliseconds);
}

void SimulatedPlatform::holdIfAt(const juce::String& point) const
{
    // holdAt has a default point, so it is an empty holdUntil that turns holding off.
    if (holdAt != point || holdUntil == juce::File())
        return;

    // Made before the wait begins, so whoever sees this file knows that the run has arrived at the
    // point.
    holdUntil.getSiblingFile(holdUntil.getFileName() + ".reached").create();

    // Polls every 20 ms and gives up after 6000 rounds, about two minutes, so a release file that
    // never comes cannot block the run for good. The caller is not told which condition ended the
    // wait; it simply goes on.
    for (int waited = 0; !holdUntil.exists() && !StopRequest::requested() && waited < 120000; waited += 20)
        juce::Thread::sleep(20);
}

bool SimulatedPlatform::readSystemValue(const char* name, int32_t& value)
{
    // An Intel Mac: its processor type, and no translation key at all.
    if (juce::String(name) != "hw.cputype")
        return false;

    value = 0x01000007;
    return true;
}

bool SimulatedPlatform::readSystemText(const char* name, juce::String& value)
{
    const juce::String asked(name);

    // A Mac mini (2018): Intel, and supported up to macOS 15.
    if (asked == "hw.model")
        return (value = "Macmini8,1"), true;

    // With an unknown version this block is skipped, and the check further down then answers false
    // for the build as well as for the release.
    if (asked == "kern.osversion" && version.isKnown())
    {
        // The last build of each version (of 10.15, the 10.15.7 supplemental update).
        const std::pair<int, const char*> builds[] = {{10, "19H15"},  {11, "20G1427"}, {12, "21H1222"},
                                                      {13, "22H730"}, {14, "23H626"},  {15, "24G90"},
                                                      {16, "25B78"},  {26, "25C56"}};

        for (auto& [major, build] : builds)
            if (version.major == major)
                return (value = build), true;

        // A major version without a row in the table has no build to report, and value is left as
        // the caller passed it.
        return false;
    }

    if (asked != "kern.osrelease" || !version.isKnown())
        return false;

    // Darwin 19 is 10.15, 20 to 24 are 11 to 15, 25 is 26 (and the 16 that the compatibility setting shows).
    int darwin = version.major == 10   ? version.minor + 4
                 : version.major <= 16 ? version.major + 9
                                       : version.major - 1;
    // Versions before 26 use 6 as the middle number and 26 onwards use their own minor, except
    // that 16 gets 0. So 10.15.7 gives "19.6.0", 26.2 gives "25.2.0" and 16.0 gives "25.0.0".
    auto minor = version.major >= 26 ? version.minor : 6;
    value = juce::String(darwin) + "." + juce::String(version.major == 16 ? 0 : minor) + ".0";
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
    // The base class opens the file; what follows only wraps the stream. A null result is passed
    // through unwrapped, because both wrappers use their source without checking it.
    auto stream = Platform::openDownloadFile(file);

    // Holding comes before slowness, so a held download is not slowed as well. HeldStream calls
    // the hold once, at the first read after some bytes have been delivered. The callback keeps a
    // pointer to this object, which must therefore outlive the stream.
    if (stream != nullptr && holdAt == "download" && holdUntil != juce::File())
        return std::make_unique<HeldStream>(std::move(stream), [this] { holdIfAt("download"); });

    if (stream == nullptr || !slow)
        return stream;

    // Each read waits 120 ms and returns at most a twenty-fifth of the file, so 25 full pieces
    // take about three seconds. Smaller buffers take longer.
    return std::make_unique<SlowStream>(std::move(stream));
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
        return mount(file, file);

    // As on a Mac, opening returns at once; the volume appears once the image has been verified.
    if (mounter.joinable())
        mounter.join();

    mounter = std::thread(
        [this, file]
        {
            juce::Thread::sleep(2500);
            mount(file, file);
        });
    return true;
}

bool SimulatedPlatform::openSecuritySettings(const juce::String& address)
{
    if (onSecuritySettings != nullptr)
        onSecuritySettings(address);

    return true;
}

ToolRun SimulatedPlatform::expandPackage(const juce::File& package, const juce::File& destination)
{
    // Only the delay is simulated; the package is expanded by the tools of the platform the
    // program runs on.
    pause(1200);
    return getNativePlatform().expandPackage(package, destination);
}

ToolRun SimulatedPlatform::extractArchive(const juce::File& archive, const juce::File& destination)
{
    pause(1200);
    return getNativePlatform().extractArchive(archive, destination);
}

ToolRun SimulatedPlatform::runWithPermissions(const juce::String& tool, const juce::StringArray& args,
                                              const std::function<void()>& started,
                                              const LineCallback& onLine, const ToolInput& input)
{
    if (!asRoot)
        pause(2000); // the user reads the system's dialog and types the password

    holdIfAt("admin");

    // Root is asked nothing, so nothing can be refused.
    for (auto left = asRoot ? 0 : refusals.load(); left > 0;)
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

    // What the real system would have loaded is kept by the stand-ins of its kext tools.
    auto scriptTools = tools;
    scriptTools.loadedMarker = loadedMarker();
    scriptTools.packageSignature = SimulatedSignatures::answer(signature, juce::File("/package.pkg"));
    scriptTools.brokenPayload = brokenPayload;
    scriptTools.slowSeconds = slow ? 1.5 : 0.0; // root's own steps, in the stand-ins

    if (holdAt != "admin" && holdUntil != juce::File())
    {
        scriptTools.holdAt = holdAt;
        scriptTools.holdFile = holdUntil;
    }

    return runScriptInSandbox(getInstallRoot(), tool, args, started, scriptTools, onLine, input);
}

bool SimulatedPlatform::answerFileChooser(const juce::String&, const juce::String&,
                                          std::function<void(const juce::File&)> onChosen)
{
    if (onChooseFile == nullptr)
        return false; // the system's own chooser

    // onChooseFile runs right here, on the caller's thread, while onChosen is posted to the
    // message loop. The caller so gets its true first and the file later, as with a real chooser.
    juce::MessageManager::callAsync([onChosen, file = onChooseFile()] { onChosen(file); });
    return true;
}

// Goes through the same layers as an installation: image to volume, package to its parts,
// component payload to files. It calls the native tools directly, so slow, refusals and hold
// points have no effect on it.
bool SimulatedPlatform::installDirectly(const juce::File& image)
{
    auto work = sandbox.getChildFile("Caches/installed-directly");
    work.deleteRecursively();
    auto volume = work.getChildFile("volume");
    auto payload = work.getChildFile("payload");
    // The chain stops at the first step that fails, and done then keeps the copying loop from
    // touching the install root.
    auto done =
        volume.createDirectory() && payload.createDirectory() &&
        runProcess({"/usr/bin/bsdtar", "-xf", image.getFullPathName(), "-C", volume.getFullPathName()}) &&
        getNativePlatform()
            .expandPackage(volume.getChildFile(InstallerImage::packageName), work.getChildFile("pkg"))
            .succeeded() &&
        getNativePlatform()
            .extractArchive(
                work.getChildFile("pkg").getChildFile(InstallerImage::componentName).getChildFile("Payload"),
                payload)
            .succeeded();

    for (auto& item : DriverFiles::getItems())
    {
        // Also ends the loop after a failed copy; items copied before it stay in the install root.
        if (!done)
            break;

        auto source = payload.getChildFile(item.path);
        auto target = getInstallRoot().getChildFile(item.path);
        // Copying a folder onto an existing one would merge the two, so files of an earlier
        // installation are removed first.
        target.deleteRecursively();
        target.getParentDirectory().createDirectory();
        done = item.isFolder ? source.copyDirectoryTo(target) : source.copyFileTo(target);
    }

    work.deleteRecursively();
    return done;
}

std::optional<juce::Time> SimulatedPlatform::getBootTime()
{
    auto started = sandbox.getChildFile("boot-time");

    // Writes the file again if it has gone since construction, so there is always a time to read.
    if (!started.existsAsFile())
        markStarted();

    // Milliseconds since 1970 do not fit in 32 bits, so the text is parsed as a 64-bit number.
    return juce::Time(started.loadFileAsString().trim().getLargeIntValue());
}

juce::Result SimulatedPlatform::requestRestart()
{
    if (restartFailure.isNotEmpty())
        return juce::Result::fail(restartFailure);

    // As after a restart: the system started now, with no disk image open.
    reset(false);
    sandbox.getChildFile("boot-time").replaceWithText(juce::String(juce::Time::currentTimeMillis()));

    if (onRestart != nullptr)
        onRestart();

    return juce::Result::ok();
}

void SimulatedPlatform::reset(bool forgetAll)
{
    if (mounter.joinable())
        mounter.join();

    getVolumesFolder().deleteRecursively();
    getVolumesFolder().createDirectory();
    attachedList().deleteFile();

    if (!forgetAll)
        return;

    getInstallRoot().deleteRecursively();
    getSandboxCommandLog(getInstallRoot()).deleteFile();
    getLogFolder().deleteRecursively();
    getSupportFolder().deleteRecursively(); // what the program kept between runs: macOS's last answer
    setKextLoaded(false);
    markStarted(); // a fresh Mac, started just now
}
