#include "simulation/SimulatedDiskImages.h"

#include "engine/text/XmlText.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

ToolRun SimulatedDiskImages::info(const std::vector<Attached>& attached)
{
    // Written from hdiutil(1) ("info" lists the attached images; "-plist" gives the answer as a property
    // list, for programs to read) and from answers published from real Macs: the system entities of an
    // HFS+ image as "hdiutil attach -plist" lists them on 10.12 (macmule/AutoImagrNBI#42: content-hint,
    // dev-entry, mount-point, potentially-mountable, unmapped-content-hint, volume-kind), and the "images"
    // array with each image's "image-path" and "system-entities", the whole disk first (its content hint
    // the partition scheme, as "hdiutil attach" prints it), that readers of "hdiutil info -plist" take
    // (veracrypt/VeraCrypt#1776). The device numbers are made up; other keys that hdiutil writes are left
    // out, as nothing here reads them.
    juce::String images;
    int disk = 4;

    for (auto& image : attached)
    {
        auto path = xmlEscaped(image.image.getFullPathName());
        auto mountPoint = xmlEscaped(image.mountPoint.getFullPathName());

        if (!path.has_value() || !mountPoint.has_value())
            continue; // no property list can hold such a path

        auto device = "/dev/disk" + juce::String(disk++);
        images << "\t\t<dict>\n"
               << "\t\t\t<key>image-path</key>\n\t\t\t<string>" << *path << "</string>\n"
               << "\t\t\t<key>system-entities</key>\n\t\t\t<array>\n"
               << "\t\t\t\t<dict>\n"
               << "\t\t\t\t\t<key>content-hint</key>\n\t\t\t\t\t<string>GUID_partition_scheme</string>\n"
               << "\t\t\t\t\t<key>dev-entry</key>\n\t\t\t\t\t<string>" << device << "</string>\n"
               << "\t\t\t\t</dict>\n"
               << "\t\t\t\t<dict>\n"
               << "\t\t\t\t\t<key>content-hint</key>\n\t\t\t\t\t<string>Apple_HFS</string>\n"
               << "\t\t\t\t\t<key>dev-entry</key>\n\t\t\t\t\t<string>" << device << "s1</string>\n"
               << "\t\t\t\t\t<key>mount-point</key>\n\t\t\t\t\t<string>" << *mountPoint << "</string>\n"
               << "\t\t\t\t\t<key>potentially-mountable</key>\n\t\t\t\t\t<true/>\n"
               << "\t\t\t\t\t<key>unmapped-content-hint</key>\n"
               << "\t\t\t\t\t<string>48465300-0000-11AA-AA11-00306543ECAC</string>\n"
               << "\t\t\t\t\t<key>volume-kind</key>\n\t\t\t\t\t<string>hfs</string>\n"
               << "\t\t\t\t</dict>\n"
               << "\t\t\t</array>\n"
               << "\t\t</dict>\n";
    }

    ToolRun run;
    run.commandLine = {"/usr/bin/hdiutil", "info", "-plist"};
    run.outcome = ToolRun::Outcome::exited;
    run.status = 0;
    run.output = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                 "<plist version=\"1.0\">\n<dict>\n\t<key>images</key>\n\t<array>\n" +
                 images + "\t</array>\n</dict>\n</plist>\n";
    return run;
}
