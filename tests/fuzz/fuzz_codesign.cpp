// codesign --display --verbose: the kext's team identifier, or what its signature is instead.

#include "engine/produced/KextPolicyProfile.h"
#include "engine/status/CodeSignature.h"
#include "fuzz/FuzzSupport.h"

// Offers one answer to readTeamIdentifier: a team it returns must have the right form and be
// accepted by KextPolicyProfile::build. An answer without one goes on to readUnteamed, whose
// result is not checked, only that it returns.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto answer = toolText(data, size);

    if (auto team = CodeSignature::readTeamIdentifier(answer))
    {
        require(team->length() == 10 && team->containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                "a team identifier that is not ten letters and digits");
        require(KextPolicyProfile::build(*team, "com.avid.driver.Avid00Family").has_value(),
                "no profile for a team that was read");
    }
    else
        CodeSignature::readUnteamed(answer);

    return 0;
}
