#include "simulation/SimulatedPlatform.h"

#include "engine/base/StopRequest.h"
#include "engine/image/InstallerImage.h"
#include "platform/PosixProcess.h"
#include "simulation/SimulatedStreams.h"

#include <algorithm>
#include <juce_events/juce_events.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

SimulatedPlatform::SimulatedPlatform(const juce::File& sandboxFolder, const juce::URL& address)
    : sandbox(sandboxFolder), downloadAddress(address)
{
    getVolumesFolder().createDirectory();

    // The simulated Mac started when its sandbox was made, before anything happened in it.
    if (!sandbox.getChildFile("boot-time").existsAsFile())
        markStarted();
}

void SimulatedPlatform::markStarted()
{
    sandbox.createDirectory();
    sandbox.getChildFile("boot-time").replaceWithText(juce::String(juce::Time::currentTimeMillis() - 1000));
}

SimulatedPlatform::~SimulatedPlatform()
{
    if (mounter.joinable())
        mounter.join();
}

int SimulatedPlatform::getOperatingSystemType()
{
    // As JUCE 7.0.5 reports it: 10.x as 0x100 | x, 11 to 13 as 0x110 to 0x112, later ones as plain 0x100.
    if (version.major == 10)
        return 0x100 | version.minor;

    if (version.major >= 11 && version.major <= 13)
        return 0x100 | (version.major + 5);

    return 0x100;
}

void SimulatedPlatform::pause(int milliseconds) const
{
    if (slow)
        juce::Thread::sleep(milliseconds);
}

void SimulatedPlatform::holdIfAt(const juce::String& point) const
{
    if (holdAt != point || holdUntil == juce::File())
        return;

    holdUntil.getSiblingFile(holdUntil.getFileName() + ".reached").create();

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

    if (asked == "kern.osversion" && version.isKnown())
    {
        // The last build of each version (of 10.15, the 10.15.7 supplemental update).
        const std::pair<int, const char*> builds[] = {{10, "19H15"},  {11, "20G1427"}, {12, "21H1222"},
                                                      {13, "22H730"}, {14, "23H626"},  {15, "24G90"},
                                                      {16, "25B78"},  {26, "25C56"}};

        for (auto& [major, build] : builds)
            if (version.major == major)
                return (value = build), true;

        return false;
    }

    if (asked != "kern.osrelease" || !version.isKnown())
        return false;

    // Darwin 19 is 10.15, 20 to 24 are 11 to 15, 25 is 26 (and the 16 that the compatibility setting shows).
    int darwin = version.major == 10   ? version.minor + 4
                 : version.major <= 16 ? version.major + 9
                                       : version.major - 1;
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
    auto stream = Platform::openDownloadFile(file);

    if (stream != nullptr && holdAt == "download" && holdUntil != juce::File())
        return std::make_unique<HeldStream>(std::move(stream), [this] { holdIfAt("download"); });

    if (stream == nullptr || !slow)
        return stream;

    return std::make_unique<SlowStream>(std::move(stream));
}

std::vector<SimulatedDiskImages::Attached> SimulatedPlatform::readAttached() const
{
    // A line each: the image, a tab, the mount point.
    std::vector<SimulatedDiskImages::Attached> attached;

    for (auto& line : juce::StringArray::fromLines(attachedList().loadFileAsString()))
        if (line.contains("\t"))
            attached.push_back({juce::File(line.upToFirstOccurrenceOf("\t", false, false)),
                                juce::File(line.fromFirstOccurrenceOf("\t", false, false))});

    return attached;
}

void SimulatedPlatform::writeAttached(const std::vector<SimulatedDiskImages::Attached>& attached) const
{
    juce::String text;

    for (auto& image : attached)
        text << image.image.getFullPathName() << "\t" << image.mountPoint.getFullPathName() << "\n";

    attachedList().replaceWithText(text, false, false, "\n");
}

bool SimulatedPlatform::mount(const juce::File& image, const juce::File& listedAs)
{
    // The stand-in disk image is an archive of the volume's contents. An image that is mounted already is
    // shown again where it is (its contents made afresh); another one gets the first free name.
    std::lock_guard<std::mutex> lock(mountLock);
    auto attached = readAttached();
    juce::File volume;

    for (auto it = attached.begin(); it != attached.end();)
    {
        if (it->image == listedAs && it->mountPoint.isDirectory())
            volume = it->mountPoint;

        it = it->image == listedAs ? attached.erase(it) : it + 1;
    }

    for (int n = 0; volume == juce::File(); ++n)
    {
        auto name =
            juce::String(InstallerImage::volumeName) + (n > 0 ? " " + juce::String(n) : juce::String());

        if (!getVolumesFolder().getChildFile(name).exists())
            volume = getVolumesFolder().getChildFile(name);
    }

    auto mounting = getVolumesFolder().getChildFile(".mounting");
    mounting.deleteRecursively();

    if (!mounting.createDirectory() ||
        !runProcess({"/usr/bin/bsdtar", "-xf", image.getFullPathName(), "-C", mounting.getFullPathName()}))
    {
        mounting.deleteRecursively();
        return false;
    }

    volume.deleteRecursively();

    if (!mounting.moveFileTo(volume))
        return false;

    attached.push_back({listedAs, volume});
    writeAttached(attached);
    return true;
}

bool SimulatedPlatform::mountForeignVolume(const juce::File& image)
{
    return mount(image, foreignImage);
}

ToolRun SimulatedPlatform::listAttachedImages()
{
    // What is still mounted (a volume that a restart, or the demo's start, took away is no longer listed).
    std::vector<SimulatedDiskImages::Attached> mounted;

    for (auto& image : readAttached())
        if (image.mountPoint.isDirectory())
            mounted.push_back(image);

    return SimulatedDiskImages::info(mounted);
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

ToolRun SimulatedPlatform::queryLoadedKext(const juce::String& bundleIdentifier, KextTool)
{
    // The listings as macOS prints them: kextstat's columns (kext_tools' kextstat_main.c) up to 10.15;
    // from 11 on kmutil's, after its note on standard error (10.16 is 11 or later).
    juce::String release;
    readSystemText("kern.osrelease", release);
    auto kmutil =
        SystemVersion::fromSystem(getOperatingSystemName(), getOperatingSystemType(), release).isAtLeast(11);
    ToolRun run;

    if (hangs("loaded-kexts", run,
              loadedKextCommand(bundleIdentifier, kmutil ? KextTool::kmutil : KextTool::kextload)))
        return run;

    run.outcome = ToolRun::Outcome::exited;
    run.status = 0;

    auto row = "  172    0 0xffffff7f83a1d000 0x9000     0x9000     " + bundleIdentifier +
               " (11.1.5) 6C3B4F2E-5D1A-3C8B-9E7F-2A4D6B8C0E1F <42 7 5 4 3 1>\n";
    run.output = juce::String(kmutil ? "No variant specified, falling back to release\n" : "") +
                 (isKextLoaded() ? row : juce::String());
    return run;
}

ToolRun SimulatedPlatform::queryFireWire()
{
    // system_profiler's shape: an array holding one report whose _items are the buses, each with its
    // devices in its own _items.
    juce::String buses;
    ToolRun run;

    if (hangs("firewire", run, {"/usr/sbin/system_profiler", "SPFireWireDataType", "-xml"}))
        return run;

    switch (firewire.load())
    {
    case FireWire::none:
        break;
    case FireWire::empty:
        buses = "<dict><key>_name</key><string>FireWire Bus</string>"
                "<key>max_device_speed</key><string>800mbit_speed</string></dict>";
        break;
    case FireWire::interface:
        buses = "<dict><key>_items</key><array><dict><key>_name</key><string>Digi 003</string>"
                "<key>device_manufacturer</key><string>Digidesign</string>"
                "<key>connected_speed</key><string>400mbit_speed</string></dict></array>"
                "<key>_name</key><string>FireWire Bus</string>"
                "<key>max_device_speed</key><string>800mbit_speed</string></dict>";
        break;
    }

    run.outcome = ToolRun::Outcome::exited;
    run.status = 0;
    run.output = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array><dict>"
                 "<key>_dataType</key><string>SPFireWireDataType</string>"
                 "<key>_items</key><array>" +
                 buses + "</array></dict></array>\n</plist>\n";
    return run;
}

ToolRun SimulatedPlatform::readCodeSignature(const juce::File& path)
{
    // What codesign --display --verbose writes (on standard error) for a kext signed by a team: its
    // executable, identifier, format, code directory, signature size, timestamp, Info.plist entries, team
    // identifier and sealed resources, a line each. For unsigned code it says so and ends with 1.
    ToolRun run;

    if (hangs("codesign", run, {"/usr/bin/codesign", "--display", "--verbose", path.getFullPathName()}))
        return run;

    run.outcome = ToolRun::Outcome::exited;

    if (!path.exists())
    {
        run.status = 1;
        run.output = path.getFullPathName() + ": No such file or directory\n";
        return run;
    }

    if (!tools.kextSigned)
    {
        run.status = 1;
        run.output = path.getFullPathName() + ": code object is not signed at all\n";
        return run;
    }

    auto info = path.getChildFile("Contents/Info.plist").loadFileAsString();
    auto identifier = info.fromFirstOccurrenceOf("<key>CFBundleIdentifier</key>", false, false)
                          .fromFirstOccurrenceOf("<string>", false, false)
                          .upToFirstOccurrenceOf("</string>", false, false);
    run.status = 0;
    run.output = "Executable=" + path.getChildFile("Contents/MacOS/Avid00Family").getFullPathName() +
                 "\nIdentifier=" + identifier +
                 "\nFormat=bundle with Mach-O thin (x86_64)\n"
                 "CodeDirectory v=20200 size=1520 flags=0x0(none) hashes=38+5 location=embedded\n"
                 "Signature size=9000\nTimestamp=Mar 3, 2021 at 10:12:44\nInfo.plist entries=22\n"
                 "TeamIdentifier=" +
                 tools.teamIdentifier +
                 "\nSealed Resources version=2 rules=13 files=4\n"
                 "Internal requirements count=1 size=212\n";
    return run;
}

ToolRun SimulatedPlatform::checkPackageSignature(const juce::File& package)
{
    pause(800);
    holdIfAt("check");
    ToolRun run;

    if (hangs("pkgutil", run, {"/usr/sbin/pkgutil", "--check-signature", package.getFullPathName()}))
        return run;

    return SimulatedSignatures::answer(signature, package);
}

ToolRun SimulatedPlatform::querySystemIntegrity()
{
    ToolRun run;

    if (hangs("csrutil", run, {"/usr/bin/csrutil", "status"}))
        return run;

    run.outcome = ToolRun::Outcome::exited;
    run.status = 0;
    run.output = "System Integrity Protection status: enabled.\n";
    return run;
}

bool SimulatedPlatform::hangs(const juce::String& name, ToolRun& run,
                              const juce::StringArray& commandLine) const
{
    // A tool that never answers: a process that waits until something ends it, with a child of its own
    // that holds its output as system_profiler's worker does (only its whole group's end ends it).
    if (hangingTool == name)
        run = runTool({"/bin/sh", "-c", "/bin/sleep 3600 & /bin/sleep 3600; :"});

    run.commandLine = commandLine;
    return hangingTool == name;
}

ToolRun SimulatedPlatform::attachDiskImage(const juce::File& image, const juce::File& mountPoint)
{
    // The stand-in disk image is an archive of the volume's contents: "attaching" it unpacks it there.
    pause(1500);
    auto run =
        runTool({"/usr/bin/bsdtar", "-xf", image.getFullPathName(), "-C", mountPoint.getFullPathName()});

    if (run.succeeded())
    {
        std::lock_guard<std::mutex> lock(mountLock);
        auto attached = readAttached();
        attached.push_back({image, mountPoint});
        writeAttached(attached);
    }

    run.commandLine = {"hdiutil",
                       "attach",
                       "-nobrowse",
                       "-readonly",
                       "-noautoopen",
                       "-mountpoint",
                       mountPoint.getFullPathName(),
                       image.getFullPathName()};
    return run;
}

ToolRun SimulatedPlatform::detachDiskImage(const juce::File& mountPoint)
{
    {
        std::lock_guard<std::mutex> lock(mountLock);
        auto attached = readAttached();
        attached.erase(std::remove_if(attached.begin(), attached.end(),
                                      [&](auto& image) { return image.mountPoint == mountPoint; }),
                       attached.end());
        writeAttached(attached);
    }

    ToolRun run;
    run.commandLine = {"hdiutil", "detach", mountPoint.getFullPathName()};
    run.outcome = ToolRun::Outcome::exited;
    run.status = mountPoint.deleteRecursively() && mountPoint.createDirectory() ? 0 : 1;
    return run;
}

bool SimulatedPlatform::answerFileChooser(const juce::String&, const juce::String&,
                                          std::function<void(const juce::File&)> onChosen)
{
    if (onChooseFile == nullptr)
        return false; // the system's own chooser

    juce::MessageManager::callAsync([onChosen, file = onChooseFile()] { onChosen(file); });
    return true;
}

bool SimulatedPlatform::installDirectly(const juce::File& image)
{
    auto work = sandbox.getChildFile("Caches/installed-directly");
    work.deleteRecursively();
    auto volume = work.getChildFile("volume");
    auto payload = work.getChildFile("payload");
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
        if (!done)
            break;

        auto source = payload.getChildFile(item.path);
        auto target = getInstallRoot().getChildFile(item.path);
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

    if (!started.existsAsFile())
        markStarted();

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
