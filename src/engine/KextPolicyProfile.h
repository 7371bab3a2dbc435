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

/** The team identifier that codesign --display --verbose reports ("TeamIdentifier=AB12CD34EF"); empty
    when it reports none, "not set" (an ad-hoc signature), or that the code is not signed at all. */
std::optional<juce::String> readTeamIdentifier(const juce::String& codesignOutput);

/** What codesign --display --verbose says of a signature that names no team identifier. */
enum class Unteamed
{
    notSigned,        // "code object is not signed at all"
    adHoc,            // "Signature=adhoc" (or the code directory's adhoc flag), "TeamIdentifier=not set"
    noTeamIdentifier, // signed by an identity, but "TeamIdentifier=not set" (signatures older than teams)
    unreadable        // none of these: codesign's answer could not be read
};

/** Which of those the output says (for output that readTeamIdentifier finds no team in). */
Unteamed readUnteamed(const juce::String& codesignOutput);
} // namespace KextPolicyProfile
