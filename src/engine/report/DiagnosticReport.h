#pragma once

#include "engine/status/DriverStatus.h"
#include "platform/PosixProcess.h"
#include "platform/ToolRun.h"

#include <functional>
#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

/** What the program saw of a Mac, in one file a user can send: a summary in words, the driver's status,
    the install log, the administrator record, and every tool's answer and every system value that the
    status is decided from, as they came (Reporting collects it). A maintainer replays it
    (ReplayedPlatform) to see what the program concludes for that Mac.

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
                               the latest 256 KiB of the record and the log, and macOS's last load answer
      unread.txt               what could not be read on the Mac, a line each: "install.log: it is a FIFO,
                               not a file"
    An entry that is missing is an answer the Mac did not give (or the report does not have). An entry that
    cannot be read (a link, no UTF-8 text) is kept apart (unreadable), and is no answer either. */
class DiagnosticReport
{
public:
    struct Entry
    {
        juce::String name;
        juce::MemoryBlock data;
    };

    std::vector<Entry> entries;

    /** What a report that was opened holds but cannot be read, by its name inside the report ("files", a
        link; "files/items.txt", UTF-16), and why. */
    struct Unreadable
    {
        juce::String name, why;
    };

    std::vector<Unreadable> unreadable;

    /** Adds an entry, or replaces the one of that name. */
    void add(const juce::String& name, const juce::String& text);
    void add(const juce::String& name, const juce::MemoryBlock& data);

    const Entry* find(const juce::String& name) const;

    /** An entry's text (textFromBytes); empty when there is no such entry. */
    std::optional<juce::String> text(const juce::String& name) const;

    /** Why the entry name cannot be read: "files/items.txt cannot be read (it is no UTF-8 text: it holds
        a NUL byte)", or "files is a symbolic link" for each entry inside a folder that could not be read;
        empty when it can be read, or the report does not have it at all. */
    juce::String whyUnreadable(const juce::String& name) const;

    /** What the file holds, an entry a line with its size: what the user is shown before it is saved. */
    juce::StringArray listing() const;

    /** The tools whose answers a report keeps, by the names of their entries. */
    static inline const juce::StringArray toolNames{nameOf(AppleTool::loadedKexts),
                                                    nameOf(AppleTool::firewire), nameOf(AppleTool::codesign),
                                                    nameOf(AppleTool::csrutil), nameOf(AppleTool::pkgutil)};

    /** The sysctl values the program reads, as numbers and as text. */
    static inline const juce::StringArray numberValues{"hw.cputype", "sysctl.proc_translated"};
    static inline const juce::StringArray textValues{"kern.osrelease", "kern.osversion", "hw.model"};

    /** Adds how a tool ran, as a report keeps it: tools/NAME.json (its command line, how it ended, whether
        it was ended at the time limit), NAME.stdout and NAME.stderr (what it wrote). */
    void addToolAnswer(const juce::String& tool, const ToolRun& run);

    /** How a tool ran, as the report keeps it; empty when it has no answer of that tool (or one it
        cannot read: its description, its output or its errors). */
    std::optional<ToolRun> toolAnswer(const juce::String& tool) const;

    /** Why the report has no answer of the tool that it could read: which of its entries cannot be read,
        and why; empty when it has an answer, or no entry of that tool at all. */
    juce::String whyNoToolAnswer(const juce::String& tool) const;

    /** What is odd about the answers, a sentence each: a tool that was ended at its time limit, did not
        start, answered nothing, answered bytes that are no text, or more than was kept; a value or a file
        that could not be read on the Mac; an entry the report should have and lacks, or cannot read. */
    juce::StringArray findOddities() const;

    /** Progress while the tools are read: a fraction from 0 to 1, and what is being read. */
    using Progress = std::function<void(double fraction, const juce::String& what)>;

    /** What the user's home folder and names become in a report, only where they stand for the user:
        the home folder's path (a path that begins with it) becomes "~", and a name, as a whole word,
        becomes "<user>" in a path under a home folder ("/Users/NAME"), as an owner ("owner NAME", "owned
        by NAME", "\"owner\": \"NAME\""), as the console user ("console user NAME"), and in the logs'
        lines that name the user as such ("user NAME", "user: NAME", "user=NAME"). Nothing else changes:
        never the driver's own paths ("/Library/Audio/MIDI Drivers/…" of a user named "Audio"), bundle
        identifiers, or what Apple's tools say outside those places. A name of fewer than three
        characters, or one of the words of the driver's paths ("Audio", "Family", "Library", …), becomes
        "<user>" only in a path under a home folder and as an owner. JSON's own form of each (JUCE writes
        "\u00e9" for "é") is replaced as the text is. */
    struct Privacy
    {
        juce::String home;           // "/Users/alice": becomes "~"
        juce::StringArray names;     // "alice", "Alice Smith"
        static Privacy ofThisUser(); // the running user's (of root, only the home: root is no person)

        /** Where a text comes from: the logs name the user as such in their own lines. */
        enum class Source
        {
            answer, // a tool's answer, a file, the program's own summary or JSON
            log     // the install log, the administrator record
        };

        juce::String apply(const juce::String& text, Source source = Source::answer) const;
    };

    /** Applies privacy to every entry, the logs' as logs and the others' as answers. */
    void keepPrivate(const Privacy& privacy);

    /** Where the build says users send a report (VANTREL_SUPPORT_ADDRESS: an e-mail or web address);
        empty when it names none. */
    static juce::String getSupportAddress();

    /** Where to send the file, a sentence for people: to the build's support address, or, when it names
        none, to whoever helps the user. */
    static juce::String whereToSend();

    /** Writes the report as a zip at destination, whole or not at all (a file already there is replaced
        only once the new one is complete). The file is first written beside it under a short name of its
        own, so any name that fits the file system fits. */
    juce::Result save(const juce::File& destination) const;

    /** Where saveInFolder saved the report, or why it could not. */
    struct Saved
    {
        juce::File file;
        juce::String problem; // "The report could not be written to … (…)."

        bool wasSaved() const { return problem.isEmpty(); }
    };

    /** Writes the report into folder under a name of its own that no file there has: defaultFileName(when),
        else "… 2.zip", "… 3.zip" and so on, never replacing a file (two reports saved in the same second
        both stay, even from two programs at once). Whole or not at all, as save. */
    Saved saveInFolder(const juce::File& folder, juce::Time when = juce::Time::getCurrentTime()) const;

    /** Reads a report that save wrote (a zip: a regular file), or a folder of its entries, and nothing
        else: a FIFO, a device or a file larger than maxTotalSize is refused before a byte of it is read
        (a link given as file is followed; none inside a folder is). Refuses what is no report, a zip
        that holds one name twice, and entries beyond the limits below. An entry that is a link (in a
        folder, or a zip's), or whose bytes are no UTF-8 text (UTF-16, a NUL byte), is unreadable. */
    static std::optional<DiagnosticReport> open(const juce::File& file, juce::String& problem);

    /** open, of a zip's bytes. */
    static std::optional<DiagnosticReport> fromZip(const juce::MemoryBlock& zip, juce::String& problem);

    /** The most an entry, and a whole report (the zip, or a folder's entries), may hold when read: a
        report holds at most a few MB (its logs 256 KiB each, a tool's output 256 KiB). */
    static constexpr juce::int64 maxEntrySize = 8 * 1024 * 1024;
    static constexpr juce::int64 maxTotalSize = 32 * 1024 * 1024;
    static constexpr int maxEntries = 256;

    /** A default name for the file: "Vantrel Report 2026-12-16 101500.zip" (local time). */
    static juce::String defaultFileName(juce::Time when = juce::Time::getCurrentTime());
};
