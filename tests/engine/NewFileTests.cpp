// The one writer of the files the program produces for others (NewFile::writeAt): whole or not at all,
// owner-only until whole, renamed into place over a file or a link (never followed), never over a folder.

#include "engine/InertSystem.h"
#include "platform/NewFile.h"
#include "support/EngineSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
mode_t modeOf(const juce::File& file)
{
    struct stat info
    {
    };
    return lstat(file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 0777 : 0;
}

/** The files in folder other than the ones named: what a write left beside its place. */
juce::StringArray leftovers(const juce::File& folder, const juce::StringArray& named)
{
    juce::StringArray names;

    for (auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        if (!named.contains(child.getFileName()))
            names.add(child.getFileName());

    return names;
}
} // namespace

TEST(NewFile, WritesTheWholeFileWithTheModeItsReadersNeedAndLeavesNothingBeside)
{
    OwnTemporaryFolder folder;
    struct Case
    {
        const char* name;
        NewFile::Readers readers;
        mode_t umask, mode;
    } cases[] = {
        {"a report, under the usual umask", NewFile::Readers::owner, 022, 0600},
        {"a profile, under the usual umask", NewFile::Readers::everyone, 022, 0644},
        {"a profile, under a restrictive umask", NewFile::Readers::everyone, 077, 0600},
        {"a profile, under a umask that keeps the group out", NewFile::Readers::everyone, 027, 0640},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedUmask mask(c.umask);
        auto file = folder.get().getChildFile("produced.txt");
        ASSERT_TRUE(NewFile::writeAt(file, juce::String("first\nsecond\n"), c.readers).isEmpty());
        EXPECT_EQ(file.loadFileAsString(), "first\nsecond\n");
        EXPECT_EQ(modeOf(file), c.mode);
        EXPECT_EQ(leftovers(folder.get(), {"produced.txt"}).joinIntoString(", "), "");
        file.deleteFile();
    }
}

TEST(NewFile, ReplacesAFileOrALinkAtItsPlaceWithoutFollowingTheLinkAndNeverAFolder)
{
    OwnTemporaryFolder folder;
    auto target = folder.get().getChildFile("someone-elses");
    target.replaceWithText("theirs");
    auto place = folder.get().getChildFile("produced.txt");

    // A file there: replaced whole.
    place.replaceWithText("an older one");
    ASSERT_TRUE(NewFile::writeAt(place, juce::String("new")).isEmpty());
    EXPECT_EQ(place.loadFileAsString(), "new");

    // A link there: the link is replaced, what it points at is left as it was.
    place.deleteFile();
    ASSERT_TRUE(target.createSymbolicLink(place, true));
    ASSERT_TRUE(NewFile::writeAt(place, juce::String("new")).isEmpty());
    EXPECT_FALSE(place.isSymbolicLink());
    EXPECT_EQ(place.loadFileAsString(), "new");
    EXPECT_EQ(target.loadFileAsString(), "theirs");

    // A folder there, even an empty one: refused, the folder kept, nothing left beside it.
    place.deleteFile();
    ASSERT_TRUE(place.createDirectory().wasOk());
    EXPECT_TRUE(NewFile::writeAt(place, juce::String("new")).isNotEmpty()) << "why it was refused";
    EXPECT_TRUE(place.isDirectory());
    EXPECT_EQ(leftovers(folder.get(), {"produced.txt", "someone-elses"}).joinIntoString(", "), "");

    // A folder that is not there: refused, with the system's words.
    EXPECT_TRUE(
        NewFile::writeAt(folder.get().getChildFile("none/produced.txt"), juce::String("new")).isNotEmpty());
}
