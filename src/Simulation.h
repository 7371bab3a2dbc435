#pragma once

#include <juce_core/juce_core.h>

/** Runs an install script as the privileged runner would, but against a sandbox root instead of the
    system: the script's absolute "/Library" destinations are redirected under root/"Library", and spctl
    and chown are stand-ins that only record their arguments in root/"commands.log". tool and args are
    what the installation passes to the privileged runner ("/bin/sh", then "-e" and the script's path).
    Returns true only when the script ended with status 0. */
bool runScriptInSandbox(const juce::File& root, const juce::String& tool, const juce::StringArray& args);
