#pragma once

#include "platform/ToolRun.h"

#include <juce_core/juce_core.h>

/** The install log: one entry per installation run (and per removal or repeated load request), appended to a
   file in the system's log folder, so that a user can look at what happened or send it on. An entry holds a
   header (date and time, program version, system and processor), each step's command line, how it ended and
   what it wrote (bounded), the script that ran as administrator, and the run's result.

    A log that cannot be written never stops the installation: writing just fails quietly, and
    wasWritten() tells. No password passes through the program, so none can reach the log. */
class InstallLog
{
public:
    /** A log that has grown past this is moved aside (to "install.log.1", replacing an older one) before
        the next entry starts. */
    static constexpr juce::int64 rotationSize = 1024 * 1024;

    /** What a step wrote is kept up to this many bytes (its beginning and end). */
    static constexpr size_t outputLimit = OutputCapture::defaultLimit;

    /** Starts a new entry in file, writing its header, which names what is logged ("installation",
        "removal", "load request"). */
    explicit InstallLog(const juce::File& file, const juce::String& kind = "installation");

    /** "install.log" in the platform's log folder. */
    static juce::File getDefaultFile();

    /** Adds one line to the log at the default place, outside any entry: the file, which someone else
        could have made, was not read, and why. */
    static void noteIgnored(const juce::File& ignored, const juce::String& problem);

    /** A line (or lines) of the program's own. */
    void note(const juce::String& text);

    /** A step that ran a tool: its title, command line, how it ended and its output. */
    void step(const juce::String& title, const ToolRun& run);

    /** The exact text of the script run as administrator, then its arguments as a shell would read them. */
    void script(const juce::String& text, const juce::StringArray& arguments);

    /** The run's result text, which ends the entry. */
    void result(const juce::String& text);

    /** True while everything so far reached the file. */
    bool wasWritten() const { return !failed; }

    const juce::File& getFile() const { return file; }

private:
    void write(juce::String text);

    juce::File file;
    std::unique_ptr<juce::FileOutputStream> stream;
    bool failed = false;
};
