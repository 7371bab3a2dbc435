#pragma once

#include <juce_core/juce_core.h>

/** Runs a program directly (no shell) with the given argument vector, argv[0] being the program's
    absolute path. Its standard input, output and error are connected to /dev/null, so however much
    it writes it can never block. Waits for it to end.

    Returns true only when the program was started and ended normally with exit status 0; false when
    it could not be started, ended with another status, was killed by a signal, or waiting failed.
*/
bool runProcess(const juce::StringArray& argv);

/** Waits for the child pid to end (retrying when interrupted) and tells whether it exited with 0. */
bool waitForSuccessfulExit(int pid);
