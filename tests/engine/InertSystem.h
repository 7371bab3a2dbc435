#pragma once

#include "engine/text/XmlText.h"
#include "platform/Platform.h"

#include <cstdlib>

/** A macOS 10.15.7 that keeps everything in one folder and does nothing (the platform's inert answers): no
    tool runs, no document opens, no request goes out. A stand-in for the engine's tables and the
    benchmark, which override the few answers they care about. */
class InertSystem : public Platform
{
public:
    juce::File folder;
    juce::URL address{"https://cdn.example.com/image.dmg"};

    int getOperatingSystemType() override { return 0x10f; }
    juce::String getOperatingSystemName() override { return "Mac OSX 10.15.7"; }
    juce::File getPlacesFolder() override { return folder; }
    juce::URL getDownloadAddress() override { return address; }

    /** hdiutil info -plist, in its shape: each folder in the volumes folder is the mount point of an image
        of this user's (a file made for it beside them). */
    ToolRun listAttachedImages() override
    {
        juce::String images;

        for (auto& volume : getVolumesFolder().findChildFiles(juce::File::findDirectories, false, "*"))
        {
            auto image = folder.getChildFile("images").getChildFile(volume.getFileName() + ".dmg");
            image.create();
            images << "<dict><key>image-path</key><string>"
                   << xmlEscaped(image.getFullPathName()).value_or("")
                   << "</string><key>system-entities</key><array><dict><key>mount-point</key><string>"
                   << xmlEscaped(volume.getFullPathName()).value_or("") << "</string></dict></array></dict>";
        }

        ToolRun run;
        run.outcome = ToolRun::Outcome::exited;
        run.status = 0;
        run.output =
            "<plist version=\"1.0\"><dict><key>images</key><array>" + images + "</array></dict></plist>";
        return run;
    }
};

/** A new empty folder in the temporary folder that no other process can have been given: test processes run
    in parallel, and a name that merely did not exist yet could be taken by two of them at once (one would
    then delete the other's files). Deleted again when this goes. */
class OwnTemporaryFolder
{
public:
    OwnTemporaryFolder()
    {
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("vantrel-XXXXXX")
                           .getFullPathName();
        std::string path(pattern.toRawUTF8());

        if (mkdtemp(path.data()) != nullptr)
            folder = juce::File(juce::String::fromUTF8(path.c_str()));
    }

    ~OwnTemporaryFolder() { folder.deleteRecursively(); }

    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;

    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};
