#pragma once

// What macOS's files and tools write, as the tests feed it to the program: the driver's bundle
// identifier, an Info.plist, system_profiler's FireWire report and a row of the loaded kexts' listing.

#include <juce_core/juce_core.h>

inline const juce::String kextId = "com.avid.driver.Avid00Family";

/** A kext's Info.plist as Xcode writes it (Apple's plist DTD: a dict of key and value pairs). */
inline juce::String infoPlist(const juce::String& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
           "1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

/** system_profiler SPFireWireDataType -xml: an array holding one report dictionary whose _items are the
    buses (each named sp_fw_bus or "FireWire Bus", with max_device_speed), each holding its devices in
    _items, each named by _name, with further keys (connected_speed, device_manufacturer, units, …). The
    shape follows a recorded report of a Mac with a device in target disk mode (fusioninventory-agent's
    test resources) and Apple's plist DTD; the texts here are our own. */
inline juce::String fireWireReport(const juce::String& buses)
{
    return infoPlist(
        "<array>\n\t<dict>\n\t\t<key>_dataType</key>\n\t\t<string>SPFireWireDataType</string>\n"
        "\t\t<key>_detailLevel</key>\n\t\t<integer>-1</integer>\n" +
        buses +
        "\t\t<key>_timeStamp</key>\n\t\t<date>2024-05-23T09:28:42Z</date>\n"
        "\t\t<key>_versionInfo</key>\n\t\t<dict>\n\t\t\t<key>com.apple.SystemProfiler."
        "SPFireWireReporter</key>\n\t\t\t<string>4.2.8</string>\n\t\t</dict>\n\t</dict>\n</array>");
}

inline const juce::String busWithDevice =
    "\t\t<key>_items</key>\n\t\t<array>\n\t\t\t<dict>\n\t\t\t\t<key>_items</key>\n\t\t\t\t<array>\n"
    "\t\t\t\t\t<dict>\n\t\t\t\t\t\t<key>_name</key>\n\t\t\t\t\t\t<string>Digi 003</string>\n"
    "\t\t\t\t\t\t<key>connected_speed</key>\n\t\t\t\t\t\t<string>400mbit_speed</string>\n"
    "\t\t\t\t\t\t<key>units</"
    "key>\n\t\t\t\t\t\t<array>\n\t\t\t\t\t\t\t<dict>\n\t\t\t\t\t\t\t\t<key>_name</"
    "key>\n"
    "\t\t\t\t\t\t\t\t<string>Unit</string>\n\t\t\t\t\t\t\t</dict>\n\t\t\t\t\t\t</array>\n"
    "\t\t\t\t\t</dict>\n\t\t\t\t</array>\n\t\t\t\t<key>_name</key>\n\t\t\t\t<string>sp_fw_bus</string>\n"
    "\t\t\t\t<key>max_device_speed</key>\n\t\t\t\t<string>800mbit_speed</string>\n\t\t\t</dict>\n\t\t</"
    "array>\n";

/** A row of kextstat (kext_tools' kextstat_main.c prints index, refs, address, size, wired, name
    (version), UUID and <linked against>); kmutil showloaded prints the same columns. */
inline juce::String kextRow(const juce::String& identifier)
{
    return "  172    0 0xffffff7f83a1d000 0x9000     0x9000     " + identifier +
           " (11.1.5) 6C3B4F2E-5D1A-3C8B-9E7F-2A4D6B8C0E1F <42 7 5 4 3 1>";
}
