#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** A configuration profile that lets macOS load exactly this driver's kext without the user's approval,
    for Macs managed by an MDM: the payload com.apple.syspolicy.kernel-extension-policy, whose
    AllowedKernelExtensions maps the kext's team identifier to its bundle identifier. */
namespace KextPolicyProfile
{
/** The profile, an XML property list: the outer Configuration payload (PayloadIdentifier, PayloadUUID,
    PayloadType, PayloadVersion, PayloadDisplayName, PayloadScope System) holding the one kernel-extension
    policy payload, with AllowUserOverrides true so that users may still approve other kexts. Both
    PayloadUUIDs are new on each call; the identifiers stay the same, so that a newer profile replaces an
    older one. Empty when an identifier holds a character that XML cannot hold. */
std::optional<juce::String> build(const juce::String& teamIdentifier, const juce::String& bundleIdentifier);
} // namespace KextPolicyProfile
