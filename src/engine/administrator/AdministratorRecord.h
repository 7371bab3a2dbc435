#pragma once

#include "engine/administrator/AdministratorScript.h"
#include "engine/administrator/ScriptResult.h"
#include "platform/ToolRun.h"

/** The record that the administrator scripts keep (AdministratorScript::recordFolder): every run's lines, its
    tools' output and its result, written by the script itself, so that what a run did is known even when
    the program that started it was closed or killed before the run ended. */
namespace AdministratorRecord
{
/** The record, as this system's root places it. */
juce::File getFile();

/** The most of the record that is read: its end, where the latest runs are. The scripts move the record
    aside once it passes 256 KiB, but a run's tools may write much more. */
constexpr juce::int64 maxReadSize = 4 * 1024 * 1024;

/** The record as read: its text (at most its last maxReadSize bytes, from a whole line), and what could not
    be read of it. */
struct Text
{
    juce::String text;
    juce::String problem;    // why it was not read at all ("it is a FIFO, not a file"); empty when it was
    juce::int64 leftOut = 0; // how much of its beginning was not read
    juce::int64 size = 0;

    /** Why what was looked for in the record may not be found in what was read of it, for people: "it
        is not the administrator's own", "only its last 4.0 MB of 60.0 MB were read"; empty when
        all of it was read (or there is none). */
    juce::String describeGap() const;
};

/** The record, when it is what the administrator scripts keep: a regular file, and it and its folder the
    administrator's and writable by no one else (else it is left unread, and the install log says why). */
Text read();

/** A fresh name for one run of a script, which the run's lines in the record carry. */
juce::String newRunId();

/** The lines that the run runId left in the record (from its run line to the next run's); empty when
    the record has none. */
juce::String readRun(const juce::String& runId);

/** One run, as the record tells it. */
struct Run
{
    juce::String id, kind, started; // kind: "installation", "removal" or "load-request"
    juce::String text;              // its lines
    ScriptResult result;

    /** "The installation started 2026-12-15 18:31:28 +0000: the driver files were installed; macOS
        answered: approval needed." */
    juce::String describe() const;

    /** What the run noted in its line "@vantrel NAME VALUE" (the installation notes "image-sha256",
        "package-sha256" and "signer"); empty when it has no such line, or noted "-". */
    juce::String noted(const juce::String& name) const;
};

/** The last run in the record that may have changed something (one that met the lock held changed
    nothing, and is the answer only when no other run is there). */
std::optional<Run> findLastRun();

/** The installation that put the installed driver in place: the last run that installed it, unless a
    removal came after it. */
std::optional<Run> findInstallation();

/** findLastRun, findInstallation and readRun, on the record's text. */
std::optional<Run> findInstallationIn(const juce::String& recordText);
std::optional<Run> findLastRunIn(const juce::String& recordText);
juce::String readRunIn(const juce::String& recordText, const juce::String& runId);

/** The last run, when the program never reported its end (no log entry of this user's says that it
    took note of it: the program was closed or killed while the run went on). It is written into the
    install log as reported, so that it is told once. */
std::optional<Run> takeUnreportedRun();

/** The line that the install log holds for a run whose end the program took note of. */
juce::String reportedLine(const juce::String& runId);
} // namespace AdministratorRecord
