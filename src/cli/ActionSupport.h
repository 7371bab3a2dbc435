#pragma once

#include "cli/Actions.h"
#include "engine/Guidance.h"
#include "engine/administrator/LoadAnswer.h"
#include "engine/base/RunLock.h"

#include <functional>
#include <memory>

/** What the command line's actions share: the lock, a question on the terminal, a stop by a signal, and
    the disk image to work from. */
namespace CommandLine::ActionSupport
{
/** Who reads the command line's texts: someone at a terminal, or a management tool's script run as root. */
Guidance::Audience audience();

/** How the administrator step is started, for the line that announces it: " (as root)", or, as a user,
    " (macOS asks for an administrator's password)". */
juce::String howAdministratorIsAsked();

/** Takes the lock that keeps two copies from working on the driver at once; nullptr, having said who
    holds it, when another copy does. A lock whose folder cannot be used is not held: that is said, and
    the work goes on where it can. A run as administrator that ended while no copy was there is said
    once. */
std::unique_ptr<RunLock> takeLock(const juce::String& activity, Console& console);

/** Asks on the terminal; true only for a yes. */
bool confirm(Console& console, const juce::String& question);

/** Says that the work stopped at the user's request, and gives the status a shell gives to that signal. */
int stoppedBySignal(Console& console, const juce::String& what);

/** What macOS's answer to a load request means for the installed driver, said on the console, and its exit
    status: 0 loaded (or loaded after the restart), 16 macOS waits for the user's approval, 17 it could
    not load it. afterInstalling: the request was an installation's (its words begin "The driver is
    installed"). */
int reportLoadAnswer(const LoadAnswer& load, Console& console, bool afterInstalling);

/** For --install --if-needed, with the installer's volume mounted: whether the installed driver is whole
    and the version of the kext on volume. When it is, it says what is there and returns the exit status
    that fits its state (0 working, ready or waiting for the restart, 16 macOS waits for the user's
    approval, 17 macOS has not loaded it, 4 its state could not be told), having asked macOS nothing;
    otherwise it says why it installs, and returns nothing. */
std::optional<int> checkInstalledAgainst(const juce::File& volume, Console& console);

/** The disk image that --image names, checked, or else the one downloaded into the temporary folder
    (a stop request ends the download at once, leaving no partial file); empty, having said why, when there
    is none (status then receives the exit status). say tells each step. */
juce::File findImage(const ActionOptions& options, Console& console,
                     const std::function<void(const juce::String&)>& say, int& status);
} // namespace CommandLine::ActionSupport
