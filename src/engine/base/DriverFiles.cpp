#include "engine/base/DriverFiles.h"

#include <algorithm>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** The first symbolic link at or below folder (not following links), relative to base; empty if none. */
juce::String findLinkInside(const juce::File& folder, const juce::File& base)
{
    for (auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
    {
        if (child.isSymbolicLink())
            return child.getRelativePathFrom(base);

        if (child.isDirectory())
        {
            auto found = findLinkInside(child, base);

            if (found.isNotEmpty())
                return found;
        }
    }

    return {};
}
} // namespace

namespace
{
constexpr const char* kextPath = "Library/Extensions/Avid00Family.kext";
constexpr const char* agentPath = "Library/LaunchAgents/com.avid.00family.helper.plist";

/** The item at path among the driver's. */
const DriverItem& itemAt(const char* path)
{
    auto& items = DriverFiles::getItems();
    return *std::find_if(items.begin(), items.end(),
                         [path](const DriverItem& item) { return item.path == path; });
}
} // namespace

const std::vector<DriverItem>& DriverFiles::getItems()
{
    static const std::vector<DriverItem> items{
        {"Library/Application Support/Avid/{F4CDDB0D-C92E-4914-82D7-178F384992DF}", true},
        {"Library/Application Support/Digidesign/DHS", true},
        {"Library/Audio/MIDI Drivers/Avid 003 Family.plugin", true},
        {kextPath, true},
        {agentPath, false},
    };
    return items;
}

const DriverItem& DriverFiles::getKext()
{
    return itemAt(kextPath);
}

const DriverItem& DriverFiles::getAgent()
{
    return itemAt(agentPath);
}

DriverFiles::KextTool DriverFiles::getKextToolFor(const SystemVersion& version)
{
    // An unknown version is taken to be a newer one.
    return version.isKnown() && !version.isAtLeast(11) ? KextTool::kextload : KextTool::kmutil;
}

juce::String DriverFiles::findLink(const juce::File& payload)
{
    for (auto& item : getItems())
    {
        auto path = payload;

        for (auto& part : juce::StringArray::fromTokens(item.path, "/", {}))
        {
            path = path.getChildFile(part);

            if (path.isSymbolicLink())
                return path.getRelativePathFrom(payload);
        }

        if (path.isDirectory())
        {
            auto found = findLinkInside(path, payload);

            if (found.isNotEmpty())
                return found;
        }
    }

    return {};
}
