#pragma once

// What the tests of the driver's status and its removal share: a fake Mac whose root holds as much of the
// driver as the test puts there, and its removal by the real script in a sandbox. No window header: the
// engine's tables, the command line's and Driver Status's stand on it alike.

#include "engine/base/DriverFiles.h"
#include "platform/PosixProcess.h"
#include "simulation/Sandbox.h"
#include "support/EngineSupport.h"

#include <gtest/gtest.h>
#include <vector>

/** Some of the driver's items, in the order they are installed. */
using DriverItems = std::vector<DriverItem>;

/** The driver's items by what they are. */
namespace Item
{
inline const DriverItem& named(const juce::String& name)
{
    for (auto& item : DriverFiles::getItems())
        if (item.getName() == name)
            return item;

    ADD_FAILURE() << "the driver has no item named " << name;
    return DriverFiles::getItems().front();
}

inline const DriverItem& avidSupport()
{
    return named("{F4CDDB0D-C92E-4914-82D7-178F384992DF}");
}
inline const DriverItem& dhs()
{
    return named("DHS");
}
inline const DriverItem& plugin()
{
    return named("Avid 003 Family.plugin");
}
inline const DriverItem& kext()
{
    return DriverFiles::getKext();
}
inline const DriverItem& agent()
{
    return DriverFiles::getAgent();
}
} // namespace Item

/** All five items. */
inline DriverItems allItems()
{
    return DriverFiles::getItems();
}

/** All the items but one. */
inline DriverItems allBut(const DriverItem& left)
{
    DriverItems items;

    for (auto& item : DriverFiles::getItems())
        if (item.path != left.path)
            items.push_back(item);

    return items;
}

/** A fake Mac of its own, in place while it lives, with the stand-in installer made: its root holds as
    much of the driver as the test puts there. A table makes one for each case, which starts afresh. */
class DriverSystem
{
public:
    virtual ~DriverSystem() = default;

    /** Puts the fixture's items, or those given, below the system's root. */
    void install(const DriverItems& items = allItems())
    {
        SandboxFolder payload;
        ASSERT_TRUE(runProcess({"/usr/bin/bsdtar", "-xf",
                                (fixtures / "Avid 003 Family Installer.pkg").getFullPathName(), "-C",
                                payload.get().getFullPathName()}));
        ASSERT_TRUE(
            runProcess({"/usr/bin/bsdtar", "-xf",
                        (payload / "com.avid.00family.macos.installer_0.pkg/Payload").getFullPathName(), "-C",
                        payload.get().getFullPathName()}));

        for (auto& item : items)
        {
            auto target = system.root.getChildFile(item.path);
            ASSERT_TRUE(target.getParentDirectory().createDirectory());
            auto source = payload.get().getChildFile(item.path);
            ASSERT_TRUE(item.isFolder ? source.copyDirectoryTo(target) : source.copyFileTo(target));
        }
    }

    SandboxFolder fixtures;
    const bool fixtureMade = makeFixture(fixtures.get());
    FakePlatform system;
    ScopedPlatform scope{system};
};

/** The same, whose administrator runs run the real script against its root (a sandbox). */
class RemovalSystem : public DriverSystem
{
public:
    RemovalSystem() { runScriptsInSandbox(); }

    /** The privileged run goes to the real script, against the system's root (after a test has had it
        answer otherwise). */
    void runScriptsInSandbox()
    {
        system.onRunWithPermissions = [this](const juce::String& tool, const juce::StringArray& args,
                                             const std::function<void()>& started, const LineCallback& onLine)
        {
            script = args[args.indexOf("-c") + 1];
            return runScriptInSandbox(system.root, tool, args, started, {}, onLine);
        };
    }

    /** Every path below the root (but for the sandbox's own /private and the scripts' record in
        /Library/Logs, which every run adds to), with its contents for files. */
    juce::StringArray snapshot()
    {
        juce::StringArray found;

        for (auto& file : system.root.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
            if (!file.getRelativePathFrom(system.root).startsWith("private") &&
                !file.getRelativePathFrom(system.root).startsWith("Library/Logs"))
                found.add(file.getRelativePathFrom(system.root) +
                          (file.existsAsFile() ? "=" + file.loadFileAsString() : ""));

        found.sort(false);
        return found;
    }

    /** What the stand-ins of macOS's tools were asked, a line each. */
    juce::String commands() { return getSandboxCommandLog(system.root).loadFileAsString(); }

    /** The text of the last script run as administrator. */
    juce::String script;
};

/** A test on one such system. */
class StatusTest : public ::testing::Test, public DriverSystem
{
public:
    void SetUp() override { ASSERT_TRUE(fixtureMade) << "the stand-in installer"; }
};

/** A test on one such system whose removal runs the real script. */
class RemovalTest : public ::testing::Test, public RemovalSystem
{
public:
    void SetUp() override { ASSERT_TRUE(fixtureMade) << "the stand-in installer"; }
};
