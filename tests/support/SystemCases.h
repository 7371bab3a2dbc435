/*
 * A table pairs what a system reports of itself with the exact text of the refusal, or with
 * nullptr where it is accepted. The anonymous namespace gives each source file that includes it a
 * copy of its own. A change of wording in the program must be repeated here to the letter.
 */
#pragma once

// The systems the program is asked to decide on, and what it says of each: shared by the decision's own
// table test (no window) and the introduction page's (the box it shows).

#include <juce_core/juce_core.h>
#include <optional>

namespace
{
// Ends after the space, where the description of the detected CPU follows.
const juce::String cpuRefused =
    "An Intel CPU is required. The Avid 003/002 driver is Intel only.\n\nDetected: ";

struct SystemCase
{
    const char* name;
    // Not a plain minimum: 0x10e is refused and 0x10f accepted, yet the smaller 0x100 and 0 are
    // accepted too.
    int osType;
    const char* osName;
    // Empty is not the same as refused: an unreadable CPU passes unless translation reads 1, and
    // the message then shows it as 0x00000000.
    std::optional<int32_t> cpuType;    // empty: the read fails
    // Only 1 means Rosetta; on an Intel CPU 0, 2 and a failed read are all accepted.
    std::optional<int32_t> translated; // empty: the read fails
    const char* message;               // nullptr: accepted, no box
};

// Rows fill the fields by position, so their order must match the structure. Both 0x0100000C and
// 0x4100000E must be named Apple Silicon, which rules out comparing with one value.
const SystemCase systemCases[] = {
    {"macOS 10.15 Intel, no translation", 0x10f, "Mac OSX 10.15.7", 0x01000007, std::nullopt, nullptr},
    {"macOS 13 Intel, native", 0x112, "Mac OSX 13.6", 0x01000007, 0, nullptr},
    {"macOS 14 as JUCE reports it", 0x100, "Mac OSX 14.5", 0x01000007, 0, nullptr},
    {"macOS 15 as JUCE reports it", 0x100, "Mac OSX 15.1", 0x01000007, std::nullopt, nullptr},
    {"unknown system type 0", 0, "", 0x01000007, std::nullopt, nullptr},
    {"macOS 10.14 refused", 0x10e, "Mac OSX 10.14.6", 0x01000007, std::nullopt,
     "macOS Catalina or later is required.\n\nDetected: Mac OSX 10.14.6 (0x10e)."},
    {"macOS 10.13 refused", 0x10d, "Mac OSX 10.13.6", 0x01000007, std::nullopt,
     "macOS Catalina or later is required.\n\nDetected: Mac OSX 10.13.6 (0x10d)."},
    {"Linux refused", 0x2000, "Linux", 0x01000007, std::nullopt,
     "macOS Catalina or later is required.\n\nDetected: Linux (0x2000)."},
    {"Windows refused", 0x4000 | 0x11, "Windows 10", 0x01000007, std::nullopt,
     "macOS Catalina or later is required.\n\nDetected: Windows 10 (0x4011)."},
    {"Intel under Rosetta", 0x111, "Mac OSX 12.7", 0x01000007, 1,
     "An Intel CPU is required. The Avid 003/002 driver is Intel only.\n\nDetected: Intel "
     "(hw.cputype=0x01000007), running under Rosetta."},
    {"Apple Silicon", 0x111, "Mac OSX 12.7", 0x0100000C, 0,
     "An Intel CPU is required. The Avid 003/002 driver is Intel only.\n\nDetected: Apple Silicon "
     "(hw.cputype=0x0100000c)."},
    {"Apple Silicon with further bits", 0x100, "Mac OSX 14.0", 0x4100000E, std::nullopt,
     "An Intel CPU is required. The Avid 003/002 driver is Intel only.\n\nDetected: Apple Silicon "
     "(hw.cputype=0x4100000e)."},
    {"CPU unreadable under Rosetta", 0x10f, "Mac OSX 10.15.7", std::nullopt, 1,
     "An Intel CPU is required. The Avid 003/002 driver is Intel only.\n\nDetected: unknown CPU "
     "(hw.cputype=0x00000000), running under Rosetta."},
    {"CPU unreadable, no translation", 0x10f, "Mac OSX 10.15.7", std::nullopt, std::nullopt, nullptr},
    {"translated value other than 1", 0x10f, "Mac OSX 10.15.7", 0x01000007, 2, nullptr},
};
} // namespace
