#include "engine/base/Processor.h"

#include "platform/Platform.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
constexpr int32_t arm64CpuType = 0x0100000C;

bool readValue(const char* name, int32_t& value)
{
    value = 0;
    return getPlatform().readSystemValue(name, value);
}
} // namespace

std::optional<int32_t> readCpuType()
{
    int32_t cpuType = 0;
    return readValue("hw.cputype", cpuType) ? std::optional<int32_t>(cpuType) : std::nullopt;
}

bool isAppleSilicon(int32_t cpuType)
{
    return (cpuType & arm64CpuType) == arm64CpuType;
}

bool runsTranslated()
{
    int32_t translated = 0;
    return readValue("sysctl.proc_translated", translated) && translated == 1;
}

juce::String describeProcessor()
{
    auto cpu = readCpuType();
    auto cpuType = cpu.value_or(0);
    juce::String description = !cpu.has_value()          ? "unknown CPU"
                               : isAppleSilicon(cpuType) ? "Apple Silicon"
                                                         : "Intel";
    description << " (hw.cputype=0x" << juce::String::toHexString((uint32_t)cpuType).paddedLeft('0', 8)
                << ")";

    if (runsTranslated())
        description << ", running under Rosetta";

    return description;
}
