#pragma once

// Answers of pkgutil --check-signature whose signer line holds what a terminal or a window would act on
// (escapes, a bell, backspaces, a direction override, carriage returns), and what must be read from each:
// one table for the program's reader (PackageSignature::read) and for root's (install.sh's
// signature_field, under each shell and awk a Mac may run it with), which must find the same fields.
// The layout is the simulated Mac's (SimulatedSignatures: that of answers published from real Macs); the
// names and fingerprints are made up.

#include <string>

namespace
{
struct SignerAnswer
{
    const char* name;
    std::string answer; // pkgutil's bytes
    const char* status; // the fields both readers must find
    const char* signer;
    const char* fingerprint;
    const char* shown;      // a part of what people are shown of it (PackageSignature::describe)
    bool readByRoot = true; // false: the program refuses the answer, so root never reads it
};

const std::string avidLeaf = "    1. Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)\n";
const std::string signedStatus =
    "   Status: signed by a developer certificate issued by Apple for distribution\n";
const char* const signedWords = "signed by a developer certificate issued by Apple for distribution";
const std::string fingerprintLines =
    "       SHA256 Fingerprint:\n"
    "           3C 91 0E 5A 77 D2 48 B6 19 AF 02 6D C4 8B 53 E0 7F 21 9A D8 64 1C\n"
    "           B5 0F 83 E6 2A 4D 70 C9 16 BB\n";
const std::string ruleLine =
    "       ------------------------------------------------------------------------\n";
const std::string secondCertificate =
    "    2. Developer ID Certification Authority\n"
    "       SHA256 Fingerprint:\n"
    "           7A FC 9D 01 A6 2F 03 A2 DE 96 37 93 6D 4A FE 68 09 0D 2D E1 8D 03\n"
    "           F2 9C 88 CF B0 B1 BA 63 58 7F\n";
const char* const avidFingerprint = "3C910E5A77D248B619AF026DC48B53E07F219AD8641CB50F83E62A4D70C916BB";

/** An answer with this signer line (a line of its own, with what ends it) and these fingerprint lines. */
std::string answerWith(const std::string& leaf, const std::string& fingerprint = fingerprintLines,
                       const std::string& status = signedStatus)
{
    return "Package \"package.pkg\":\n" + status + "   Certificate Chain:\n" + leaf +
           "       Expires: 2031-02-01 22:12:15 +0000\n" + fingerprint + ruleLine + secondCertificate;
}

const SignerAnswer signerAnswers[] = {
    {"as macOS prints it", answerWith(avidLeaf), signedWords,
     "Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)", avidFingerprint,
     "signed by Avid Technology, Inc. (team Q7X2M4K9PZ)"},
    {"every line ended by a carriage return and a line feed",
     "Package \"package.pkg\":\r\n   Status: signed by a developer certificate issued by Apple for "
     "distribution\r\n   Certificate Chain:\r\n    1. Developer ID Installer: Avid Technology, Inc. "
     "(Q7X2M4K9PZ)\r\n       SHA256 Fingerprint:\r\n           3C 91 0E 5A 77 D2 48 B6 19 AF 02 6D C4 8B 53 "
     "E0 7F 21 9A D8 64 1C\r\n           B5 0F 83 E6 2A 4D 70 C9 16 BB\r\n       ----\r\n",
     signedWords, "Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)", avidFingerprint,
     "signed by Avid Technology, Inc. (team Q7X2M4K9PZ)"},
    {"escapes that clear the screen and move the cursor",
     answerWith("    1. Developer ID Installer: Mallory\x1b[2J\x1b[H (ABCDE12345)\n"), signedWords,
     "Developer ID Installer: Mallory\x1b[2J\x1b[H (ABCDE12345)", avidFingerprint,
     "signed by Mallory\\x1b[2J\\x1b[H (team ABCDE12345)"},
    {"a bell", answerWith("    1. Developer ID Installer: Mallory\x07 (ABCDE12345)\n"), signedWords,
     "Developer ID Installer: Mallory\x07 (ABCDE12345)", avidFingerprint, "Mallory\\x07 (team ABCDE12345)"},
    {"backspaces that rub out a name and write Avid's over it",
     answerWith("    1. Developer ID Installer: Mallory\b\b\b\b\b\b\bAvid Technology, Inc. (ABCDE12345)\n"),
     signedWords, "Developer ID Installer: Mallory\b\b\b\b\b\b\bAvid Technology, Inc. (ABCDE12345)",
     avidFingerprint, "Mallory\\x08\\x08\\x08\\x08\\x08\\x08\\x08Avid"},
    {"a right-to-left override that shows a reversed team as Avid's",
     answerWith("    1. Developer ID Installer: Avid Technology, Inc. (\xe2\x80\xaeZP9K4M2X7Q)\n"),
     signedWords, "Developer ID Installer: Avid Technology, Inc. (\xe2\x80\xaeZP9K4M2X7Q)", avidFingerprint,
     "(U+202EZP9K4M2X7Q)"},
    {"a carriage return that would write Avid's name over the signer's",
     answerWith("    1. Developer ID Installer: Mallory (ABCDE12345)\r    1. Developer ID Installer: Avid "
                "Technology, Inc. (Q7X2M4K9PZ)\n"),
     signedWords, "Developer ID Installer: Mallory (ABCDE12345)", avidFingerprint,
     "signed by Mallory (team ABCDE12345)"},
    {"a carriage return inside the Status line",
     answerWith(avidLeaf, fingerprintLines,
                "   Status: no signature\r   Status: " + std::string(signedWords) + "\n"),
     "no signature", "Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)", avidFingerprint,
     "is not signed"},
    {"a vertical tab and a form feed around the name, which are not blanks",
     answerWith("    1. \vDeveloper ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)\f\n"), signedWords,
     "\vDeveloper ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)\f", avidFingerprint,
     "signed by Avid Technology, Inc. (Q7X2M4K9PZ), a signer"}, // no team: the name does not end in it
    {"a line that is only the number, before the certificate's", answerWith("    1.\n" + avidLeaf),
     signedWords, "Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)", avidFingerprint,
     "Avid Technology"},
    {"an escape before a Status line, which is then no Status line",
     answerWith(avidLeaf, fingerprintLines, "\x1b[2K   Status: no signature\n" + signedStatus), signedWords,
     "Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)", avidFingerprint, "a signer macOS trusts"},
    {"a Status line among the fingerprint's lines",
     answerWith(avidLeaf,
                "       SHA256 Fingerprint:\n           3C 91 0E 5A 77 D2 48 B6 19 AF 02 6D C4 8B 53 E0 "
                "7F 21 9A D8 64 1C\n   Status: no signature\n           B5 0F 83 E6 2A 4D 70 C9 16 BB\n"),
     signedWords, "Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)", "", "a signer macOS trusts"},
    {"no rule after the fingerprint: the next certificate ends it",
     "Package \"package.pkg\":\n" + signedStatus + "   Certificate Chain:\n" + avidLeaf + fingerprintLines +
         secondCertificate,
     signedWords, "Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)", avidFingerprint,
     "a signer macOS trusts"},
    {"a NUL in the signer's name, which root's shell would drop",
     answerWith(std::string("    1. Developer ID Installer: Avid\0 Technology, Inc. (Q7X2M4K9PZ)\n", 67)),
     signedWords, "Developer ID Installer: Avid\xef\xbf\xbd Technology, Inc. (Q7X2M4K9PZ)", avidFingerprint,
     "pkgutil's answer holds bytes that are not text", false},
    {"a byte that is no UTF-8",
     answerWith("    1. Developer ID Installer: Avid Technolog\xff, Inc. (Q7X2M4K9PZ)\n"), signedWords,
     "Developer ID Installer: Avid Technolog\xef\xbf\xbd, Inc. (Q7X2M4K9PZ)", avidFingerprint,
     "pkgutil's answer holds bytes that are not text", false},
};
} // namespace
