#pragma once

// What a privileged runner sends a tool on its standard input (ToolInput), one table for every runner: the
// tool asks with a line of its own, then takes what comes (never more than the size it was told) into a
// file; whatever stands in the file's place, the runner never blocks and the tool gets the end of its input.

#include "platform/ToolInput.h"
#include "platform/ToolRun.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ToolInputCases
{
struct Case
{
    const char* name;
    std::function<void(const juce::File& place, const juce::File& elsewhere)> arrange;
    bool asks = true;       // the tool asks for its input
    int reads = -1;         // bytes the tool takes before it ends (-1: all it was told)
    bool sentWhole = false; // the tool received the file
    const char* noted = ""; // in the runner's note
};

inline const juce::String sent = "the checked package's bytes\n";

inline const Case cases[] = {
    {"a regular file of the checked size", [](const juce::File&, const juce::File&) {}, true, -1, true, ""},
    {"a FIFO in its place",
     [](const juce::File& place, const juce::File&)
     {
         place.deleteFile();
         mkfifo(place.getFullPathName().toRawUTF8(), 0644);
     },
     true, -1, false, "it is a FIFO, not a file"},
    {"a symbolic link in its place",
     [](const juce::File& place, const juce::File& elsewhere)
     {
         place.moveFileTo(elsewhere);
         elsewhere.createSymbolicLink(place, true);
     },
     true, -1, false, "it is a symbolic link, not a file"},
    {"a file of another size in its place",
     [](const juce::File& place, const juce::File&)
     { place.replaceWithText(sent + "and more", false, false, "\n"); },
     true, -1, false, "bytes, not the"},
    {"nothing in its place", [](const juce::File& place, const juce::File&) { place.deleteFile(); }, true, -1,
     false, "there is no file there"},
    {"a tool that never asks", [](const juce::File&, const juce::File&) {}, false, -1, false,
     "the tool never asked for it"},
    {"a tool that takes a little and ends", [](const juce::File&, const juce::File&) {}, true, 4, false, ""},
};

/** The tool's arguments for /bin/sh: asks (or not), then takes what it reads into out. */
inline juce::StringArray toolArguments(const Case& c, const juce::File& out)
{
    // A tool reads its input only after it asked for it (until then the runner holds it back).
    auto take = c.reads >= 0 ? juce::String(c.reads) : juce::String(sent.length());
    return {"-c", c.asks ? "echo @ask; head -c " + take + " > \"$0\"; echo taken" : ": > \"$0\"; echo taken",
            out.getFullPathName()};
}

inline ToolInput inputFor(const juce::File& place)
{
    return {place, (juce::int64)sent.length(), "@ask"};
}

/** Checks one case: run runs the tool (/bin/sh with args) with input and returns its report. */
inline void check(const Case& c, const juce::File& folder,
                  const std::function<ToolRun(const juce::StringArray& args, const ToolInput& input)>& run)
{
    SCOPED_TRACE(c.name);
    auto place = folder.getChildFile("package.pkg");
    auto elsewhere = folder.getChildFile("elsewhere.pkg");
    auto out = folder.getChildFile("taken");
    place.deleteFile();
    elsewhere.deleteFile();
    out.deleteFile();
    ASSERT_TRUE(place.replaceWithText(sent, false, false, "\n"));
    c.arrange(place, elsewhere);

    auto report = run(toolArguments(c, out), inputFor(place));
    EXPECT_TRUE(report.succeeded()) << report.describe() << "\n" << report.output;
    EXPECT_TRUE(report.output.contains("taken")) << "the tool ended by itself\n" << report.output;

    if (c.sentWhole)
        EXPECT_EQ(out.loadFileAsString(), sent);
    else if (c.reads > 0)
        EXPECT_EQ(out.loadFileAsString(), sent.substring(0, c.reads));
    else
        EXPECT_EQ(out.getSize(), 0) << "nothing of what stands there is sent";

    EXPECT_TRUE(report.inputNote.contains(c.noted)) << report.inputNote;
    EXPECT_EQ(report.inputNote.isEmpty(), c.sentWhole || c.reads > 0) << report.inputNote;
}
} // namespace ToolInputCases
