#include "engine/image/PackageSignature.h"

#include "engine/text/TimeText.h"
#include "engine/text/VisibleText.h"
#include "platform/NewFile.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"
#include "platform/PosixProcess.h"

#include <cstring>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** The team is the last parenthesised word of a Developer ID name: "… Maker Inc. (ABCDE12345)". */
juce::String teamOf(const juce::String& signer)
{
    if (!signer.endsWithChar(')'))
        return {};

    auto team = signer.fromLastOccurrenceOf("(", false, false).dropLastCharacters(1);
    return team.length() == 10 && team.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ? team
                                                                                            : juce::String();
}

/** What pkgutil's Status line says, for a check that ended with 0 or not (exitedWith0), of a signature
    whose first certificate is named or not (hasSigner); nothing when this program cannot read it. */
std::optional<PackageSignature::Kind> kindOf(const juce::String& status, bool exitedWith0, bool hasSigner)
{
    using Kind = PackageSignature::Kind;

    if (status == "no signature")
        return Kind::notSigned;

    if (status.startsWith("package is invalid") || status.contains("checksum did not verify") ||
        status.startsWith("invalid signature"))
        return Kind::broken;

    if (status.startsWith("signed by a certificate that has since expired"))
        return Kind::expired;

    if (status.startsWith("signed by untrusted") || status.contains("untrusted"))
        return Kind::untrusted;

    if (status.startsWith("signed") && exitedWith0 && hasSigner)
        return Kind::trusted;

    return std::nullopt;
}

/** Where the signature of the package installed last is kept (InstalledSignature). */
juce::File keptSignatureFile()
{
    return getPlatform().getSupportFolder().getChildFile("installed-signature");
}

/** pkgutil's answer as root's script reads it too (install.sh, signature_field), so that both read the
    same fields: cut into lines at every line feed and every carriage return (a carriage return never
    stays inside a field, and so never reaches root's arguments or a line of its record), each line
    without the spaces and tabs at its ends (nothing else counts as blank: JUCE's trim() also takes the
    vertical tab, the form feed and what the C library calls space, which awk keeps). */
juce::StringArray answerLines(const juce::String& output)
{
    juce::StringArray lines;
    auto start = output.getCharPointer();

    for (auto p = start;; ++p)
    {
        auto c = *p;

        if (c == 0 || c == '\n' || c == '\r')
        {
            lines.add(juce::String(start, p).trimCharactersAtStart(" \t").trimCharactersAtEnd(" \t"));

            if (c == 0)
                break;

            start = p + 1;
        }
    }

    return lines;
}

/** What follows label on line, without the blanks at its ends. */
juce::String afterLabel(const juce::String& line, const char* label)
{
    return line.substring((int)std::strlen(label)).trimCharactersAtStart(" \t").trimCharactersAtEnd(" \t");
}

/** The fields that root's script compares, read as it reads them: the first Status line; the first
    certificate's name, on the first line that begins "1. "; the SHA-256 fingerprint that follows that
    line (before the next certificate): the lines after "SHA256 Fingerprint:" up to the rule below them
    ("---…") or the next certificate, without spaces and tabs, in capitals, and only when they are 64
    hexadecimal digits. */
void readComparedFields(const juce::StringArray& lines, PackageSignature& signature)
{
    bool statusFound = false, signerFound = false, taking = false;
    juce::String fingerprint;

    for (auto& line : lines)
    {
        if (!statusFound && line.startsWith("Status:"))
        {
            statusFound = true;
            signature.status = afterLabel(line, "Status:");
        }

        if (!signerFound && line.startsWith("1. "))
        {
            signerFound = true;
            signature.signer = afterLabel(line, "1.");
        }
    }

    signerFound = false;

    for (auto& line : lines)
    {
        if (taking && (line.startsWith("-") || line.startsWith("2. ")))
            break;

        if (taking)
            fingerprint << line.removeCharacters(" \t");
        else if (signerFound && line.startsWith("2. "))
            break;
        else if (signerFound && line.startsWith("SHA256 Fingerprint:"))
            taking = true;
        else if (line.startsWith("1. "))
            signerFound = true;
    }

    fingerprint = fingerprint.toUpperCase();

    if (fingerprint.length() == 64 && fingerprint.containsOnly("0123456789ABCDEF"))
        signature.fingerprint = fingerprint;
}

juce::String dateOf(juce::Time time)
{
    // formatted uses the local time zone, so the day can differ from the one pkgutil printed.
    return time.formatted("%Y-%m-%d");
}
} // namespace

PackageSignature PackageSignature::read(const ToolRun& run)
{
    PackageSignature signature;
    auto lines = answerLines(run.output);
    readComparedFields(lines, signature);

    // The program's own: the timestamp, and the first certificate's expiry (before the second certificate).
    bool inSigner = false;

    for (auto& line : lines)
    {
        if (signature.timestamp.isEmpty() && line.startsWith("Signed with a trusted timestamp on:"))
            signature.timestamp = afterLabel(line, "Signed with a trusted timestamp on:");
        else if (!inSigner && line.startsWith("1. "))
            inSigner = true;
        else if (inSigner && line.startsWith("2. "))
            break;
        else if (inSigner && !signature.expires.has_value() && line.startsWith("Expires:"))
            signature.expires = TimeText::readWithOffset(afterLabel(line, "Expires:"));
    }

    signature.teamIdentifier = teamOf(signature.signer);

    auto& status = signature.status;
    auto exitedWith0 = run.outcome == ToolRun::Outcome::exited && run.status == 0;

    // A byte that is no text (or a NUL) reads differently in root's shell, which drops NULs and compares
    // bytes: no such answer is relied on.
    auto holdsNoText = run.output.containsChar(0xfffd);

    if (run.timedOut)
    {
        // What it wrote before it was ended is no answer: it may have stopped halfway.
        signature.kind = Kind::unreadable;
        signature.problem = "pkgutil did not answer within " + ToolTimeLimit::describe();
    }
    else if (holdsNoText)
    {
        signature.kind = Kind::unreadable;
        signature.problem = "pkgutil's answer holds bytes that are not text";
    }
    else if (auto kind = kindOf(status, exitedWith0, signature.signer.isNotEmpty()))
        signature.kind = *kind;
    else
    {
        signature.kind = Kind::unreadable;
        signature.problem = status.isNotEmpty() ? "pkgutil said \"" + status + "\""
                            : run.outcome != ToolRun::Outcome::exited
                                ? run.describe()
                                : "pkgutil said: " + lines.joinIntoString(" ").trim().substring(0, 200);
    }

    return signature;
}

PackageSignature PackageSignature::fromRecord(const juce::String& noted)
{
    PackageSignature signature;
    auto status = noted.upToFirstOccurrenceOf(" | ", false, false).trim();
    auto rest = noted.fromFirstOccurrenceOf(" | ", false, false);
    signature.status = status;
    signature.signer = rest.upToLastOccurrenceOf(" | ", false, false).trim();
    signature.fingerprint = rest.fromLastOccurrenceOf(" | ", false, false).trim();
    signature.teamIdentifier = teamOf(signature.signer);

    // The check that noted it ended with 0: the package was installed.
    signature.kind = rest.contains(" | ")
                         ? kindOf(status, true, signature.signer.isNotEmpty()).value_or(Kind::unreadable)
                         : Kind::unreadable;

    return signature;
}

juce::String PackageSignature::signerName() const
{
    // "Developer ID Installer: Maker Inc. (ABCDE12345)" becomes "Maker Inc. (ABCDE12345)" here and
    // "Maker Inc." below. A name without ": " gives an empty string, and the full name is used
    // instead.
    auto name = signer.fromFirstOccurrenceOf(": ", false, false);

    if (name.isEmpty())
        name = signer;

    // Brackets are cut off only when they held a team, so "Maker (Europe)" keeps its ending.
    if (teamIdentifier.isNotEmpty())
        name = name.upToLastOccurrenceOf(" (", false, false);

    return name.trim();
}

juce::String PackageSignature::describe(juce::Time now) const
{
    // The names and words are pkgutil's, which took them from the package: shown, never acted on.
    return visibleText(describeAsRead(now));
}

juce::String PackageSignature::describeAsRead(juce::Time now) const
{
    auto who = signerName() + (teamIdentifier.isNotEmpty() ? " (team " + teamIdentifier + ")" : "");

    switch (kind)
    {
    case Kind::trusted:
    {
        juce::String text = "The installer package is signed by " + who + ", a signer macOS trusts.";

        if (hasExpired(now))
            text << " The certificate expired on " << dateOf(*expires)
                 << ", but the signature was timestamped on "
                 << timestamp.upToFirstOccurrenceOf(" ", false, false)
                 << ", while it was valid, so it still holds.";
        else if (expires.has_value())
            text << " The certificate is valid until " << dateOf(*expires) << "."
                 << (timestamp.isNotEmpty() ? " The signature is timestamped." : "");

        return text;
    }
    case Kind::expired:
        return "The installer package is signed by " + who + ", but the certificate expired" +
               (expires.has_value() ? " on " + dateOf(*expires) : juce::String()) +
               " and the signature has no timestamp, so macOS can no longer vouch for who made it.";
    case Kind::untrusted:
        return "The installer package is signed by " + who +
               ", but macOS does not trust that certificate, so it cannot vouch for who made it.";
    case Kind::notSigned:
        return "The installer package is not signed: nothing shows who made it.";
    case Kind::broken:
        return "The installer package's signature is broken: the package was changed after it was signed.";
    case Kind::unreadable:
        return "The installer package's signature could not be checked (" + problem + ").";
    }

    return {};
}

juce::String PackageSignature::describePlainly() const
{
    auto who = signerName().isNotEmpty() ? signerName() : juce::String("an unknown maker");

    switch (kind)
    {
    case Kind::trusted:
        return "The installer package was made by " + who + ", and macOS trusts its signature.";
    case Kind::expired:
        return "The installer package says it was made by " + who +
               ", but its signature has expired, so macOS can no longer vouch for that.";
    case Kind::untrusted:
        return "The installer package says it was made by " + who +
               ", but macOS does not trust its signature, so it cannot vouch for that.";
    case Kind::notSigned:
        return "The installer package is not signed: nothing shows who made it.";
    case Kind::broken:
        return "The installer package was changed after it was signed: it is not the one its maker made.";
    case Kind::unreadable:
        return "Who made the installer package could not be checked.";
    }

    return {};
}

juce::String PackageSignature::getName(Kind kind)
{
    return wordOf(signatureWords, kind);
}

void InstalledSignature::save(const juce::String& packageSha256, const PackageSignature& signature)
{
    // The package's hash, the certificate's end of validity (milliseconds) and the timestamp, a line each.
    getPlatform().getSupportFolder().createDirectory();
    NewFile::writeAt(keptSignatureFile(),
                     packageSha256 + "\n" +
                         (signature.expires.has_value() ? juce::String(signature.expires->toMilliseconds())
                                                        : juce::String()) +
                         "\n" + signature.timestamp + "\n");
}

bool InstalledSignature::complete(const juce::String& packageSha256, PackageSignature& signature)
{
    auto kept = OutsideFile::read(keptSignatureFile(), maxSize);
    return kept.wasRead() && parse(kept.text, packageSha256, signature);
}

bool InstalledSignature::parse(const juce::String& text, const juce::String& packageSha256,
                               PackageSignature& signature)
{
    auto lines = juce::StringArray::fromLines(text);

    if (packageSha256.isEmpty() || lines[0].trim() != packageSha256)
        return false;

    auto expires = lines[1].trim();
    signature.expires.reset();

    if (expires.isNotEmpty() && expires.length() <= 18 && expires.containsOnly("0123456789"))
        signature.expires = juce::Time(expires.getLargeIntValue());

    signature.timestamp = TimeText::readWithOffset(lines[2]).has_value() ? lines[2].trim() : juce::String();
    return true;
}

void InstalledSignature::forget()
{
    keptSignatureFile().deleteFile();
}
