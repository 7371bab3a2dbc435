#pragma once

#include "engine/SystemCheck.h"
#include "engine/status/DriverStatus.h"
#include "platform/PosixProcess.h"
#include "platform/ToolRun.h"

#include <functional>
#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

/** What the program saw of a Mac, in one file a user can send: a summary in words, the driver's status,
    the install log, the administrator record, and every tool's answer and every system value that the
    status is decided from, as they came. A maintainer replays it (ReplayedPlatform) to see what the
    program concludes for that Mac.

    Entries (a zip's files, or a folder's):
      summary.txt              for people: the program, macOS, the Mac, the state and the guidance given
      status.json, status.txt  --status --json, and the checklist
      system.json              JUCE's system type and name, the sysctl values read, the boot time, the
                               console user and the program's version
      tools/NAME.json          how the tool ran: its command line, how it ended, whether it was ended at
                               the time limit; NAME.stdout and NAME.stderr what it wrote (loaded-kexts,
                               firewire, codesign, csrutil, and pkgutil while the installer's volume is
                               mounted)
      files/items.txt          the driver's items as found: "folder PATH", "file PATH", "link PATH",
                               "absent PATH"
      files/Info.plist, files/SystemVersion.plist
      administrator-record.log, last-load-answer, install.log
    An entry that is missing is an answer the Mac did not give (or the report does not have). */
class DiagnosticReport
{
public:
    struct Entry
    {
        juce::String name;
        juce::MemoryBlock data;
    };

    std::vector<Entry> entries;

    /** Adds an entry, or replaces the one of that name. */
    void add(const juce::String& name, const juce::String& text);
    void add(const juce::String& name, const juce::MemoryBlock& data);

    const Entry* find(const juce::String& name) const;

    /** An entry's text (textFromBytes); empty when there is no such entry. */
    std::optional<juce::String> text(const juce::String& name) const;

    /** What the file holds, an entry a line with its size: what the user is shown before it is saved. */
    juce::StringArray listing() const;

    /** The tools whose answers a report keeps, by the names of their entries. */
    static inline const juce::StringArray toolNames{"loaded-kexts", "firewire", "codesign", "csrutil",
                                                    "pkgutil"};

    /** The sysctl values the program reads, as numbers and as text. */
    static inline const juce::StringArray numberValues{"hw.cputype", "sysctl.proc_translated"};
    static inline const juce::StringArray textValues{"kern.osrelease", "kern.osversion", "hw.model"};

    /** How a tool ran, as the report keeps it; empty when it has no answer of that tool (or one it
        cannot read). */
    std::optional<ToolRun> toolAnswer(const juce::String& tool) const;

    /** What is odd about the answers, a sentence each: a tool that was ended at its time limit, did not
        start, answered nothing, answered bytes that are no text, or more than was kept; a value that
        could not be read; an entry the report should have and lacks. */
    juce::StringArray findOddities() const;

    /** Progress while the tools are read: a fraction from 0 to 1, and what is being read. */
    using Progress = std::function<void(double fraction, const juce::String& what)>;

    /** What the user's home folder and name become in a report. */
    struct Privacy
    {
        juce::String home;           // "/Users/alice": becomes "~"
        juce::StringArray names;     // "alice", "Alice Smith": each becomes "<user>" as a whole word
        static Privacy ofThisUser(); // the running user's (of root, only the home: root is no person)
        juce::String apply(const juce::String& text) const;
    };

    /** Where the build says users send a report (VANTREL_SUPPORT_ADDRESS: an e-mail or web address);
        empty when it names none. */
    static juce::String getSupportAddress();

    /** Where to send the file, a sentence for people: to the build's support address, or, when it names
        none, to whoever helps the user. */
    static juce::String whereToSend();

    /** Reads this Mac: checks the driver's status with every tool, and reads the system values, the files
        and the logs. Takes a few seconds, at most the time limit a tool (each tool is ended at
        toolTimeLimitMs, the program's ToolTimeLimit); not on the message thread. */
    static DiagnosticReport collect(const Progress& progress = nullptr,
                                    int toolTimeLimitMs = ToolTimeLimit::getMs(),
                                    const Privacy& privacy = Privacy::ofThisUser());

    /** Writes the report as a zip at destination, whole or not at all (a file already there is replaced
        only once the new one is complete). */
    juce::Result save(const juce::File& destination) const;

    /** Reads a report that save wrote (a zip), or a folder of its entries. Refuses what is no report,
        and entries beyond the limits below. */
    static std::optional<DiagnosticReport> open(const juce::File& file, juce::String& problem);

    /** open, of a zip's bytes. */
    static std::optional<DiagnosticReport> fromZip(const juce::MemoryBlock& zip, juce::String& problem);

    /** The most an entry, and a whole report, may hold when read. */
    static constexpr juce::int64 maxEntrySize = 8 * 1024 * 1024;
    static constexpr juce::int64 maxTotalSize = 32 * 1024 * 1024;
    static constexpr int maxEntries = 256;

    /** A report's JSON entry read: void when it is no JSON, or holds a number longer than 18 digits (which
        JUCE's reader would overflow on). */
    static juce::var readJson(const juce::String& text);

    /** A JSON value that is a whole number within int's range; empty for anything else. */
    static std::optional<int> intValue(const juce::var& value);

    /** A default name for the file: "Vantrel Report 2026-12-16 101500.zip" (local time). */
    static juce::String defaultFileName(juce::Time when = juce::Time::getCurrentTime());
};
