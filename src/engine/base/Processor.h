#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** The processor's type as the system reports it (hw.cputype), read afresh; empty when it cannot be read. */
std::optional<int32_t> readCpuType();

/** Whether that type is Apple Silicon's (arm64, CPU_TYPE_ARM64). */
bool isAppleSilicon(int32_t cpuType);

/** Whether the program runs translated by Rosetta (sysctl.proc_translated is 1), read afresh. */
bool runsTranslated();

/** The processor as the system reports it: "Intel (hw.cputype=0x01000007)", "Apple Silicon (…)" or
    "unknown CPU (…)", with ", running under Rosetta" when translated. Read afresh at every call. */
juce::String describeProcessor();
