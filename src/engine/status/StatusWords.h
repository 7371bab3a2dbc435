#pragma once

#include "engine/status/StatusDecision.h"
#include "engine/text/Word.h"

/** The driver's status in words: for people (a sentence, the checklist as text) and for other programs
    (one JSON object). Each approval has one word in both, "granted", "needed" or "unknown", as each state
    has its name. */
namespace StatusWords
{
/** The states' names, for JSON, the text and the exit statuses' table: "working", "ready",
    "waiting-for-approval", "waiting-for-restart", "connected-not-loaded", "partly-installed", "damaged",
    "not-installed", "unknown" and "unsupported-macos". */
inline constexpr Word<DriverStatus::State> stateWords[] = {
    {DriverStatus::State::working, "working"},
    {DriverStatus::State::ready, "ready"},
    {DriverStatus::State::waitingForApproval, "waiting-for-approval"},
    {DriverStatus::State::waitingForRestart, "waiting-for-restart"},
    {DriverStatus::State::connectedNotLoaded, "connected-not-loaded"},
    {DriverStatus::State::partlyInstalled, "partly-installed"},
    {DriverStatus::State::damaged, "damaged"},
    {DriverStatus::State::notInstalled, "not-installed"},
    {DriverStatus::State::unknown, "unknown"},
    {DriverStatus::State::unsupportedMacOS, "unsupported-macos"},
};

/** The approval's word, in the text ("Approval: granted") and in JSON ("approval": "granted"). */
inline constexpr Word<DriverStatus::Approval> approvalWords[] = {
    {DriverStatus::Approval::unknown, "unknown"},
    {DriverStatus::Approval::granted, "granted"},
    {DriverStatus::Approval::needed, "needed"},
};

/** The state's name (stateWords). */
juce::String stateName(DriverStatus::State state);

/** The name of the state that status's findings come to. */
juce::String stateName(const DriverStatus& status);

/** The status for people, one sentence: "The driver is installed, but macOS has not loaded it." */
juce::String describeState(const DriverStatus& status);

/** The checklist, one finding a line, as visible text. */
juce::String toText(const DriverStatus& status);

/** One JSON object: state, bundleIdentifier, version, teamIdentifier, loaded, approval, items, firewire,
    kextPolicyProfile (always null: whether a profile allows the kext cannot be read without administrator
    rights), unanswered, lastRun, installation and recordProblem (null when nothing stood in the way). */
juce::String toJson(const DriverStatus& status);

/** The last load answer for people: "approval needed, before the last restart", "missing dependency
    (com.apple.iokit.IOFireWireFamily was not found)"; empty when there is none. */
juce::String describeLastAnswer(const DriverStatus& status);

/** "11.1.5 (11.1.5)", "11.1.5", or empty. */
juce::String describeVersion(const DriverStatus& status);

/** The installed package's signer as JSON: name, team, expires (ISO 8601), timestamped and trusted; null
    when the record names none. What is not known is null. */
juce::var jsonSigner(const DriverStatus& status);
} // namespace StatusWords
