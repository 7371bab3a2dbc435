#pragma once

// What every fuzz target shares: the input turned into text the way the program turns what it reads into
// text, and a check that stops the run (a finding) when a property that must hold does not.

#include "platform/ToolRun.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <juce_core/juce_core.h>

/** A tool's answer, as the program reads it: its bytes through the capture that every tool run uses. */
inline juce::String toolText(const uint8_t* data, size_t size)
{
    OutputCapture capture(size + 1);
    capture.append(data, size);
    return capture.getText();
}

/** A file's contents, as the program reads the files that others could have made (OutsideFile). */
inline juce::String fileText(const uint8_t* data, size_t size)
{
    return textFromBytes(data, size);
}

/** Stops the run with a message when what must hold does not: libFuzzer keeps the input. */
inline void require(bool holds, const char* what)
{
    if (!holds)
    {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}
