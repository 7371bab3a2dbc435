#include "engine/status/CodeSignature.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

std::optional<juce::String> CodeSignature::readTeamIdentifier(const juce::String& codesignOutput)
{
    for (auto& line : juce::StringArray::fromLines(codesignOutput))
    {
        if (!line.startsWith("TeamIdentifier="))
            continue;

        auto team = line.fromFirstOccurrenceOf("=", false, false).trim();

        // Apple's team identifiers are ten upper-case letters and digits.
        if (team.length() == 10 && team.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
            return team;

        return std::nullopt;
    }

    return std::nullopt;
}

CodeSignature::Unteamed CodeSignature::readUnteamed(const juce::String& codesignOutput)
{
    if (codesignOutput.contains("code object is not signed at all"))
        return Unteamed::notSigned;

    if (!codesignOutput.contains("TeamIdentifier=not set"))
        return Unteamed::unreadable;

    // codesign(1) writes "Signature=adhoc" for an ad-hoc signature, whose code directory is flagged so
    // ("flags=0x2(adhoc)"); a signature by an identity lists its certificates ("Authority=…") instead.
    if (codesignOutput.contains("Signature=adhoc") || codesignOutput.contains("(adhoc)"))
        return Unteamed::adHoc;

    return Unteamed::noTeamIdentifier;
}
