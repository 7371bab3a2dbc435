#pragma once

#include "engine/status/DriverStatus.h"

/** A word after the restart: a one-time login item (a LaunchAgent of the user's own) starts the program
    once at the next login with --after-restart, and the status view then opens with a headline that says
    what the restart changed. The item removes itself: the program removes it on that run, and the item's
    own command removes it when it finds no program at its path. Removing the driver removes it too. */
namespace AfterRestart
{
/** The option that the login item starts the program with. */
inline const juce::String option = "--after-restart";

/** The login item: app.vantrel.installer.after-restart.plist in the user's LaunchAgents folder. */
juce::File getLoginItem();

/** The login item's property list, for program (an absolute path) and the item's own place; empty when a
    path holds a character that a property list cannot hold. */
std::optional<juce::String> buildLoginItem(const juce::File& program, const juce::File& item);

/** Writes the login item for program (the running executable when none is given); when it could not be
    written (a folder at its place, a path that a property list cannot hold, a folder that cannot be
    written), a message for people that says why. */
juce::Result add(const juce::File& program = {});

/** Removes the login item, if it is there. */
void remove();

/** What the view's headline says after the restart, for the state that the status found. */
juce::String headline(const DriverStatus& status);
} // namespace AfterRestart
