// pkgutil --check-signature: who signed the installer package, and whether it is installed.

#include "engine/image/PackageSignature.h"
#include "fuzz/FuzzSupport.h"

// Builds a finished pkgutil run from the input, lets PackageSignature::read judge it, then holds
// the kind, the fields and the text of describe() to their rules.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without this, data[0] would be read from nothing and size - 1 would wrap round.
    if (size == 0)
        return 0;

    // The first byte is the exit status; the rest is what pkgutil wrote.
    ToolRun run;
    run.outcome = ToolRun::Outcome::exited;
    // Keeps the status to 0, 1 or 2, so success stays frequent: a first byte of 3 gives 0, 4 gives
    // 1.
    run.status = data[0] % 3;
    run.output = toolText(data + 1, size - 1);
    auto signature = PackageSignature::read(run);
    using Kind = PackageSignature::Kind;

    // The bools add up as integers, so two answers at once fail just as none does.
    require(signature.isRefused() + signature.needsChoice() + (signature.kind == Kind::trusted) == 1,
            "a signature that is neither installed, asked about nor refused");
    require(signature.kind != Kind::trusted || run.status == 0, "trusted although pkgutil failed");
    require(signature.fingerprint.isEmpty() || (signature.fingerprint.length() == 64 &&
                                                signature.fingerprint.containsOnly("0123456789ABCDEF")),
            "a fingerprint that is not 64 hexadecimal digits");
    require(signature.teamIdentifier.isEmpty() || signature.teamIdentifier.length() == 10,
            "a team identifier that is not ten characters");
    require(!signature.status.containsAnyOf("\r\n") && !signature.signer.containsAnyOf("\r\n"),
            "a field that spans lines (it goes to root as one argument and into one record line)");
    auto shown = signature.describe();
    require(shown.isNotEmpty(), "nothing said of a signature");

    for (auto p = shown.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        // Line feed and tab pass; other control characters, and the marks, embeddings, overrides
        // and isolates that reorder text, do not.
        require(!((c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7f && c <= 0x9f) ||
                  (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e ||
                  c == 0x200f || c == 0x061c),
                "a character that a terminal or the window acts on, shown as it came");
    }

    require(signature.kind == Kind::unreadable || !run.output.containsChar(0xfffd),
            "an answer with bytes that are no text relied on (root's shell reads them otherwise)");
    return 0;
}
