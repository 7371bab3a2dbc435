// pkgutil --check-signature: who signed the installer package, and whether it is installed.

#include "engine/image/PackageSignature.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // data[0] is read below, so an empty input has to end here.
    if (size == 0)
        return 0;

    // The first byte is the exit status; the rest is what pkgutil wrote.
    ToolRun run;
    run.outcome = ToolRun::Outcome::exited;
    // Keeps the status to 0, 1 or 2 (a byte of 7 gives 1), so that success and failure both come
    // up often.
    run.status = data[0] % 3;
    run.output = toolText(data + 1, size - 1);
    auto signature = PackageSignature::read(run);
    using Kind = PackageSignature::Kind;

    // Each condition adds 0 or 1, so a sum of 1 means that exactly one holds: 0 would be a
    // signature nobody handles, 2 one handled in two ways.
    require(signature.isRefused() + signature.needsChoice() + (signature.kind == Kind::trusted) == 1,
            "a signature that is neither installed, asked about nor refused");
    require(signature.kind != Kind::trusted || run.status == 0, "trusted although pkgutil failed");
    // Empty means none was read; otherwise 64 digits are the 32 bytes of a SHA-256 digest.
    require(signature.fingerprint.isEmpty() || (signature.fingerprint.length() == 64 &&
                                                signature.fingerprint.containsOnly("0123456789ABCDEF")),
            "a fingerprint that is not 64 hexadecimal digits");
    require(signature.teamIdentifier.isEmpty() || signature.teamIdentifier.length() == 10,
            "a team identifier that is not ten characters");
    require(!signature.status.containsAnyOf("\r\n") && !signature.signer.containsAnyOf("\r\n"),
            "a field that spans lines (it goes to root as one argument and into one record line)");
    require(signature.describe().isNotEmpty(), "nothing said of a signature");
    return 0;
}
