#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** What codesign --display --verbose says of a bundle's code signature (standard error): its team
    identifier, or what the signature is instead. */
namespace CodeSignature
{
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
} // namespace CodeSignature
