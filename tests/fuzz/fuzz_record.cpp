// The administrator record: each run's lines, the last run that did something, and what it says.

#include "engine/administrator/AdministratorRecord.h"
#include "engine/image/PackageSignature.h"
#include "engine/text/TimeText.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto text = fileText(data, size);

    if (auto run = AdministratorRecord::findLastRunIn(text))
    {
        run->describe();
        require(AdministratorRecord::readRunIn(text, run->id).isNotEmpty(),
                "the last run cannot be read again");
    }

    AdministratorRecord::readRunIn(text, "R1");

    // The installation's times and signer, as --status --json gives them.
    if (auto installation = AdministratorRecord::findInstallationIn(text))
    {
        auto iso = TimeText::isoFromOffsetText(installation->started);
        require(iso.isEmpty() || (iso.length() == 25 && iso.endsWith("+00:00") && iso[10] == 'T'),
                "a start that is no ISO 8601 time");

        auto signer = PackageSignature::fromRecord(installation->noted("signer"));
        require(signer.teamIdentifier.isEmpty() || signer.teamIdentifier.length() == 10,
                "a team identifier that is none");
        signer.signerName();
    }

    return 0;
}
