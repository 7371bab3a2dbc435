#pragma once

#include <cstdint>
#include <juce_core/juce_core.h>
#include <optional>

/** What the system is, and who runs what on it: its version, its kernel's values, when it started, the
    user at its screen and its processes.

    Each question has an inert default (nothing can be told), so that a fake answers only what its test
    asks; the native platforms answer every one. */
class SystemFacts
{
public:
    virtual ~SystemFacts() = default;

    /** JUCE's operating-system type and name (juce::SystemStats). Inert: an unknown system (0, empty). */
    virtual int getOperatingSystemType() { return 0; }
    virtual juce::String getOperatingSystemName() { return {}; }

    /** Reads a 32-bit kernel value by name ("hw.cputype", "sysctl.proc_translated").
        Returns false when the value cannot be read; value is then left alone. Inert: none can be read. */
    virtual bool readSystemValue(const char* /*name*/, int32_t& /*value*/) { return false; }

    /** Reads a text kernel value by name ("kern.osrelease"). Returns false when the value cannot be read
        (a system that has no such value); value is then left alone. Inert: none can be read. */
    virtual bool readSystemText(const char* /*name*/, juce::String& /*value*/) { return false; }

    /** When the system last started; empty when that cannot be told (inert). */
    virtual std::optional<juce::Time> getBootTime() { return std::nullopt; }

    /** The user logged in at the computer's screen (the console), whose session runs the driver's
        LaunchAgent; -1 when nobody is (inert). */
    virtual int getConsoleUserId() { return -1; }

    /** The running user's names, as the account has them: the short name ("alice") and the full name
        ("Alice Smith"), for a report to keep out; none for root (an administrator's tool is no person, and
        "root" is a word of its own, as in "root:wheel"). Asked of the account database, the same on every
        system; a simulated system may name others. */
    virtual juce::StringArray getUserNames();

    /** Whether process pid runs this same program (the same executable file) for the same user: only
        such a process may be sent a signal on the strength of a process id read from a file. Inert: no. */
    virtual bool isCopyOfThisProgram(int /*pid*/) { return false; }

    /** Whether the program itself runs as root (as management tools run scripts): the administrator step
        then asks no one, and no one is asked for a password. Asked of the process itself, the same on
        every system; a fake or simulated system says otherwise when it plays a run as root. */
    virtual bool runsAsRoot();

    /** When process pid started, as the administrator scripts read it for their lock: ps's "lstart" in
        UTC (TZ=UTC0 ps -o lstart= -p PID), without its padding; empty when no such process runs (or it
        has ended and only waits to be reaped). Asked of ps, the same on every system: the lock's holders
        are real processes, whatever system is simulated. */
    virtual juce::String readProcessStart(int pid);
};
