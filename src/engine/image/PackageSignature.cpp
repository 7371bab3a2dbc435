#include "engine/image/PackageSignature.h"

#include "platform/PosixProcess.h"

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

juce::String afterLabel(const juce::String& line, const juce::String& label)
{
    return line.trim().substring(label.length()).trim();
}

juce::String dateOf(juce::Time time)
{
    return time.formatted("%Y-%m-%d");
}
} // namespace

PackageSignature PackageSignature::read(const ToolRun& run)
{
    PackageSignature signature;
    auto lines = juce::StringArray::fromLines(run.output);
    bool inFingerprint = false, fingerprintDone = false, inSigner = false;

    for (auto& line : lines)
    {
        auto t = line.trim();

        if (inFingerprint)
        {
            if (t.startsWithChar('-'))
            {
                inFingerprint = false;
                fingerprintDone = true;
            }
            else
            {
                signature.fingerprint << t.removeCharacters(" \t");
            }

            continue;
        }

        if (signature.status.isEmpty() && t.startsWith("Status:"))
            signature.status = afterLabel(t, "Status:");
        else if (signature.timestamp.isEmpty() && t.startsWith("Signed with a trusted timestamp on:"))
            signature.timestamp = afterLabel(t, "Signed with a trusted timestamp on:");
        else if (signature.signer.isEmpty() && t.startsWith("1. "))
        {
            signature.signer = afterLabel(t, "1.");
            inSigner = true;
        }
        else if (t.startsWith("2. "))
            inSigner = false;
        else if (inSigner && !signature.expires.has_value() && t.startsWith("Expires:"))
            signature.expires = readTime(afterLabel(t, "Expires:"));
        else if (inSigner && !fingerprintDone && t.startsWith("SHA256 Fingerprint:"))
            inFingerprint = true;
    }

    // Only hexadecimal digits make a fingerprint; anything else there is no fingerprint at all.
    if (!signature.fingerprint.containsOnly("0123456789ABCDEFabcdef") || signature.fingerprint.length() != 64)
        signature.fingerprint = {};

    signature.fingerprint = signature.fingerprint.toUpperCase();

    // The team is the last parenthesised word of a Developer ID name: "… Maker Inc. (ABCDE12345)".
    if (signature.signer.endsWithChar(')'))
    {
        auto team = signature.signer.fromLastOccurrenceOf("(", false, false).dropLastCharacters(1);

        if (team.length() == 10 && team.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
            signature.teamIdentifier = team;
    }

    auto& status = signature.status;
    auto exitedWith0 = run.outcome == ToolRun::Outcome::exited && run.status == 0;

    if (run.timedOut)
    {
        // What it wrote before it was ended is no answer: it may have stopped halfway.
        signature.kind = Kind::unreadable;
        signature.problem = "pkgutil did not answer within " + ToolTimeLimit::describe();
    }
    else if (status == "no signature")
        signature.kind = Kind::notSigned;
    else if (status.startsWith("package is invalid") || status.contains("checksum did not verify"))
        signature.kind = Kind::broken;
    else if (status.startsWith("signed by a certificate that has since expired"))
        signature.kind = Kind::expired;
    else if (status.startsWith("signed by untrusted") || status.contains("untrusted"))
        signature.kind = Kind::untrusted;
    else if (status.startsWith("signed") && exitedWith0 && signature.signer.isNotEmpty())
        signature.kind = Kind::trusted;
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
