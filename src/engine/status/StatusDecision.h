#pragma once

#include "engine/status/DriverStatus.h"

/** What the findings mean: the driver's state, and what is known of the approval, the interface and a
    restart. Decided from the findings alone, each time it is asked for (decide): a verdict never stands
    beside findings it was not decided from. */
struct StatusVerdict
{
    DriverStatus::State state = DriverStatus::State::unknown;
    juce::String problem; // for unknown: which query failed, and why

    DriverStatus::Approval approval = DriverStatus::Approval::unknown;
    std::optional<bool> interfaceConnected; // a 003 / 002 is on the FireWire bus; empty: unknown
    std::optional<bool> restartPending;     // macOS loads the driver only after a restart; empty: unknown
};

/** The verdict on findings: a pure function of them. */
StatusVerdict decide(const DriverStatus& findings);
