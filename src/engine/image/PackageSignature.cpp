#include "engine/image/PackageSignature.h"

#include "engine/VisibleText.h"
#include "platform/PosixProcess.h"

#include <cstring>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** "2026-07-27 18:27:29 +0000" (pkgutil's form), as a time; nothing when the text is not that. */
std::optional<juce::Time> readTime(const juce::String& text)
{
    auto t = text.trim();

    if (t.length() != 25 || !t.containsOnly("0123456789-: +"))
        return std::nullopt;

    auto number = [&](int start, int length) { return t.substring(start, start + length).getIntValue(); };
    auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    auto hours = number(11, 2), minutes = number(14, 2), seconds = number(17, 2);
    auto offset = number(21, 2) * 60 + number(23, 2);

    if (t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':' || t[19] != ' ' ||
        (t[20] != '+' && t[20] != '-') || month < 1 || month > 12 || day < 1 || day > 31 || hours > 23 ||
        minutes > 59 || seconds > 60 || year < 1970)
        return std::nullopt;

    juce::Time utc(year, month - 1, day, hours, minutes, seconds, 0, false);
    auto shift = juce::RelativeTime::minutes(t[20] == '+' ? -offset : offset);
    return utc + shift;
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
            signature.expires = readTime(afterLabel(line, "Expires:"));
    }

    // The team is the last parenthesised word of a Developer ID name: "… Maker Inc. (ABCDE12345)".
    if (signature.signer.endsWithChar(')'))
    {
        auto team = signature.signer.fromLastOccurrenceOf("(", false, false).dropLastCharacters(1);

        if (team.length() == 10 && team.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
            signature.teamIdentifier = team;
    }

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
        signature.kind = Kind::unreadable;
    else if (status == "no signature")
        signature.kind = Kind::notSigned;
    else if (status.startsWith("package is invalid") || status.contains("checksum did not verify") ||
             status.startsWith("invalid signature"))
        signature.kind = Kind::broken;
    else if (status.startsWith("signed by a certificate that has since expired"))
        signature.kind = Kind::expired;
    else if (status.startsWith("signed by untrusted") || status.contains("untrusted"))
        signature.kind = Kind::untrusted;
    else if (status.startsWith("signed") && exitedWith0 && signature.signer.isNotEmpty())
        signature.kind = Kind::trusted;
    else
        signature.kind = Kind::unreadable;

    if (signature.kind == Kind::unreadable && signature.problem.isEmpty())
        signature.problem = holdsNoText           ? "pkgutil's answer holds bytes that are not text"
                            : status.isNotEmpty() ? "pkgutil said \"" + status + "\""
                            : run.outcome != ToolRun::Outcome::exited
                                ? run.describe()
                                : "pkgutil said: " + lines.joinIntoString(" ").trim().substring(0, 200);

    return signature;
}

juce::String PackageSignature::signerName() const
{
    auto name = signer.fromFirstOccurrenceOf(": ", false, false);

    if (name.isEmpty())
        name = signer;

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

juce::String PackageSignature::getName(Kind kind)
{
    switch (kind)
    {
    case Kind::trusted:
        return "trusted";
    case Kind::expired:
        return "expired";
    case Kind::untrusted:
        return "untrusted";
    case Kind::notSigned:
        return "unsigned";
    case Kind::broken:
        return "broken";
    case Kind::unreadable:
        return "unreadable";
    }

    return {};
}
