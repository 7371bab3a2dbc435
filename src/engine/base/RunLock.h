#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <optional>

/** Keeps two copies of the program from downloading, installing or removing at once: a copy holds the
    lock while it does one of these, and another copy that finds it held says so and does nothing. The
    lock is a file in the program's temporary folder (so it is the user's own); the administrator scripts
    take one of their own that covers every user. */
class RunLock
{
public:
    /** Who holds the lock. */
    struct Holder
    {
        int pid = 0;
        juce::String activity; // "installing the driver"
        bool window = false;   // a copy with a window (which can come to the front)
    };

    /** Takes the lock for activity; nullptr when another copy holds it (holder, when given, then says
        who, as far as it is known).

        The lock file is the user's own: opened without following a link, closed on exec, mode 0600, in
        a folder that belongs to the user (and that others may not write to: a loose mode of the user's
        own folder is tightened); a file or folder of someone else's is never used. When the
        lock cannot be had for such a reason (the folder cannot be written, say), the work may still go
        on: the lock returned is then not held (isHeld()) and problem, when given, says why, naming the
        folder. */
    static std::unique_ptr<RunLock> acquire(const juce::String& activity, bool window,
                                            Holder* holder = nullptr, juce::String* problem = nullptr);

    /** False for the stand-in that acquire() returns when the lock could not be had. */
    bool isHeld() const { return fd >= 0; }

    /** Who holds the lock now; empty when nobody does (or the lock file is not the user's own). */
    static std::optional<Holder> findHolder();

    /** "Another copy of Vantrel (process 123) is installing the driver. …" */
    static juce::String describe(const Holder& holder);

    /** The holder that a lock file's text names: its process, activity and kind, a line each. */
    static Holder parseHolder(const juce::String& text);

    /** Asks a copy with a window to bring it to the front (it listens for SIGUSR1). The signal goes only
        to a process that is a copy of this program run by this user (Platform::isCopyOfThisProgram): a
        process id read from a file is never trusted alone. */
    static void askToComeToFront(const Holder& holder);

    /** For a copy with a window: from now on, a request to come to the front sets a flag that
        takeFrontRequest() reads and clears. */
    static void listenForFrontRequests();
    static bool takeFrontRequest();

    ~RunLock();

    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

private:
    explicit RunLock(int descriptor) : fd(descriptor) {}

    /** Opens the lock file as described at acquire(); -1 with problem set when it cannot be used. */
    static int openLockFile(int flags, juce::String* problem);

    int fd = -1;
};
