#include "simulation/SimulatedPlatform.h"

#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

// What Apple's tools answer on the simulated Mac: the loaded kexts, the FireWire bus, the code and package
// signatures, System Integrity Protection, each as macOS prints it; and a tool that never answers.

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
