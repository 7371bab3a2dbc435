#include "simulation/SimulatedSignatures.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
// The layout is that of pkgutil --check-signature on macOS 10.15 and later, as printed in the published
// answers for signed packages (Gravitational's Teleport installation notes: status, notarization,
// timestamp, then the chain, each certificate with its expiry and SHA-256 fingerprint in two lines), for
// an expired one (an Xcode archive's answer published on GitHub: "signed by a certificate that has since
// expired", no timestamp line) and for an unsigned one (an Ask Different question: "Status: no
// signature"). The maker, team and fingerprints here are made up.
const char* const makerLeaf = "    1. Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)\n";
const char* const makerFingerprint =
    "       SHA256 Fingerprint:\n"
    "           3C 91 0E 5A 77 D2 48 B6 19 AF 02 6D C4 8B 53 E0 7F 21 9A D8 64 1C\n"
    "           B5 0F 83 E6 2A 4D 70 C9 16 BB\n";
const char* const rule = "       ------------------------------------------------------------------------\n";
const char* const appleChain =
    "    2. Developer ID Certification Authority\n"
    "       Expires: 2027-02-01 22:12:15 +0000\n"
    "       SHA256 Fingerprint:\n"
    "           7A FC 9D 01 A6 2F 03 A2 DE 96 37 93 6D 4A FE 68 09 0D 2D E1 8D 03\n"
    "           F2 9C 88 CF B0 B1 BA 63 58 7F\n"
    "       ------------------------------------------------------------------------\n"
    "    3. Apple Root CA\n"
    "       Expires: 2035-02-09 21:40:36 +0000\n"
    "       SHA256 Fingerprint:\n"
    "           B0 B1 73 0E CB C7 FF 45 05 14 2C 49 F1 29 5E 6E DA 6B CA ED 7E 2C\n"
    "           68 C5 BE 91 B5 A1 10 01 F0 24\n";

juce::String leaf(const char* expires)
{
    return juce::String(makerLeaf) + "       Expires: " + expires + "\n" + makerFingerprint + rule;
}
} // namespace

const juce::StringArray& SimulatedSignatures::names()
{
    static const juce::StringArray words{"signed",   "expired-timestamped", "expired", "unsigned", "broken",
                                         "untrusted"};
    return words;
}

bool SimulatedSignatures::fromName(const juce::String& name, Case& found)
{
    auto at = names().indexOf(name);

    if (at < 0)
        return false;

    found = static_cast<Case>(at);
    return true;
}

ToolRun SimulatedSignatures::answer(Case which, const juce::File& package)
{
    ToolRun run;
    run.commandLine = {"/usr/sbin/pkgutil", "--check-signature", package.getFullPathName()};
    run.outcome = ToolRun::Outcome::exited;
    run.status = 1;

    juce::String text = "Package \"" + package.getFileName() + "\":\n";
    const juce::String distribution =
        "   Status: signed by a developer certificate issued by Apple for distribution\n"
        "   Notarization: trusted by the Apple notary service\n";

    switch (which)
    {
    case Case::signedByMaker:
        run.status = 0;
        text << distribution << "   Signed with a trusted timestamp on: 2021-03-03 10:12:44 +0000\n"
             << "   Certificate Chain:\n"
             << leaf("2031-02-01 22:12:15 +0000") << appleChain;
        break;
    case Case::expiredTimestamped:
        run.status = 0;
        text << distribution << "   Signed with a trusted timestamp on: 2021-03-03 10:12:44 +0000\n"
             << "   Certificate Chain:\n"
             << leaf("2025-02-01 22:12:15 +0000") << appleChain;
        break;
    case Case::expired:
        text << "   Status: signed by a certificate that has since expired\n   Certificate Chain:\n"
             << leaf("2025-02-01 22:12:15 +0000") << appleChain;
        break;
    case Case::notSigned:
        text << "   Status: no signature\n";
        break;
    case Case::broken:
        text << "   Status: package is invalid (checksum did not verify)\n";
        break;
    case Case::untrusted:
        text << "   Status: signed by untrusted certificate\n   Certificate Chain:\n"
             << "    1. Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)\n"
             << "       Expires: 2030-01-01 00:00:00 +0000\n"
             << makerFingerprint;
        break;
    }

    run.output = text;
    return run;
}
