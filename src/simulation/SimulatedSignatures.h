#pragma once

#include "platform/ToolRun.h"

#include <juce_core/juce_core.h>

/** What pkgutil --check-signature answers, on the simulated Mac, for the installer package in each of the
    cases a package can be in; the same answer comes to the program and to its administrator scripts. */
namespace SimulatedSignatures
{
enum class Case
{
    signedByMaker,      // a Developer ID Installer certificate, valid, signature timestamped
    expiredTimestamped, // the certificate has expired, but the signature was timestamped while it was valid
    expired,            // the certificate has expired and the signature has no timestamp
    notSigned,          // no signature
    broken,             // the package was changed after it was signed
    untrusted           // signed by a certificate whose chain macOS does not trust
};

/** The demo option's words, in Case's order: "signed", "expired-timestamped", "expired", "unsigned",
    "broken", "untrusted". */
const juce::StringArray& names();

/** The case a word names; false when it names none. */
bool fromName(const juce::String& name, Case& found);

/** pkgutil's answer for package (its file name is in the first line), with its exit status. */
ToolRun answer(Case which, const juce::File& package);
} // namespace SimulatedSignatures
