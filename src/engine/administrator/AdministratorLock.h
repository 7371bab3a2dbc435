#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** The lock that the administrator scripts take (/private/var/run/vantrel.lock, in root's own folder),
    as the program sees it: so that a new run leaves alone what a live administrator run still reads (the
    work folder it copies from), even when the program that started that run was killed. */
namespace AdministratorLock
{
/** The lock, as this system's root places it. */
juce::File getFile();

/** What a lock's text says: "PID START", the holder's process id and its start time as ps prints it. */
struct Holder
{
    int pid = 0;
    juce::String started;
};

/** The holder a lock's first line names; empty for anything else. */
std::optional<Holder> parse(const juce::String& text);

/** The process of the administrator run that holds the lock now: the lock is the administrator's file,
    and names a process that runs and started when the lock says. Empty when no run holds it (no lock,
    the lock of a run that has gone, or a file that no script made). */
std::optional<int> findLiveHolder();
} // namespace AdministratorLock
