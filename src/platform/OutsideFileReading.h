#pragma once

#include "platform/OutsideFile.h"

#include <juce_core/juce_core.h>
#include <sys/stat.h>

/** How OutsideFile's readers (its files, folders and hashes) open and read what they are given, and say
    why they refuse it: the same rules and words for each. */
namespace OutsideFileReading
{
/** "it is a FIFO, not a file", for what mode says stands there instead of a file. */
juce::String refusedKind(mode_t mode);

/** Opens file for reading when it is a regular file (following a link only when asked, never waiting on a
    FIFO): the open descriptor, or -1 with why it was refused in problem (nothing there: problem stays
    empty). */
int openRegularFile(const juce::File& file, struct stat& info, juce::String& problem,
                    OutsideFile::Link link = OutsideFile::Link::refused);

/** Reads fd from offset on, at most maxBytes + 1 bytes (one more tells that the file grew past the bound),
    into data: as much as the file held when it was opened (expected), more only as it grows. */
juce::String readOpened(int fd, juce::int64 offset, juce::int64 expected, juce::int64 maxBytes,
                        juce::MemoryBlock& data);

/** "it holds 5000 bytes, more than the 4096 it may hold" */
juce::String tooLarge(juce::int64 size, juce::int64 maxBytes);

/** "it grew past the 4096 bytes it may hold" */
juce::String grewPast(juce::int64 maxBytes);
} // namespace OutsideFileReading
