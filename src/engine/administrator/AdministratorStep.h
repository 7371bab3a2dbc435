#pragma once

#include "engine/administrator/AdministratorScript.h"
#include "engine/administrator/ScriptResult.h"
#include "platform/ToolRun.h"

#include <functional>

class InstallLog;

/** The administrator step of an operation (the installation, a load request, the removal), run and told the
    same way for each: its script, built for this Mac's kext tool under a fresh run id, runs as
    administrator and is written to the install log; the operation reads how it ended from what the
    script says, and tells a failure in the same words. */
namespace AdministratorStep
{
/** Makes the operation's script for the kext tool of this Mac's macOS and the run's id. */
using Build = std::function<AdministratorScript(KextTool tool, const juce::String& runId)>;

/** A step that ran. */
struct Ran
{
    ToolRun run;       // what the record kept of it (its tools' output included), or what the script wrote
    ScriptResult said; // its result line

    /** The administrator's approval was not given: nothing ran. */
    bool notAuthorized() const { return run.outcome == ToolRun::Outcome::notAuthorized; }

    /** Another administrator script held the scripts' lock: nothing was changed. */
    bool lockHeld() const { return said.kind == ScriptResult::Kind::lockHeld; }

    /** Whether it did what it was for: only when the script says so (its result line is result) and it
        ended well. An exit status alone could come from anything. */
    bool saidSo(ScriptResult::Kind result) const { return run.succeeded() && said.kind == result; }

    /** What the script wrote last, followed, when it said at which step it stopped, by a line that says so
        (ScriptResult::withEnding): what a failure shows. */
    juce::String describeEnding() const;
};

/** Notes this Mac's macOS version in log, builds the script for its kext tool with a fresh run id and runs
    it (runScript) under title. Blocks for as long as the administrator dialog is up: never call it on the
    message thread. */
Ran run(InstallLog& log, const juce::String& title, const Build& build,
        const std::function<void()>& started = nullptr, const LineCallback& onLine = nullptr);

/** Runs a script built with runId as administrator (the shell with the script's arguments) and logs it, its
    text and its arguments, in log under title. The run's output is what the record kept of it (its tools'
    output included), or, when the record could not be kept, what the script wrote to the program. */
ToolRun runScript(const AdministratorScript& script, const juce::String& runId, InstallLog& log,
                  const juce::String& title, const std::function<void()>& started = nullptr,
                  const LineCallback& onLine = nullptr);

/** "Administrator approval was not given; nothing was <notDone>." ("installed", "removed"); without
    notDone, only "Administrator approval was not given.". */
juce::String describeNotAuthorized(const juce::String& notDone = {});

/** An operation's failure, told once. */
struct Failure
{
    juce::String text;    // the failure's own text: "Failed to install driver"
    juce::String message; // for people: text, then details, then where the log is
};

/** Ends log's entry with the failure (text, then details) and words it for people: text, then details (what
    the failing step wrote last), then where the whole story is, as visible text (what the steps and tools
    said, shown in an error box and on a terminal, is never acted on there; the log keeps their bytes). */
Failure fail(InstallLog& log, const juce::String& text, const juce::String& details);
} // namespace AdministratorStep
