#pragma once

#include "engine/text/Word.h"
#include "platform/ToolRun.h"

#include <juce_core/juce_core.h>
#include <optional>

/** What "pkgutil --check-signature PACKAGE" says of an installer package. pkgutil writes (standard output):

        Package "NAME.pkg":
           Status: signed by a developer certificate issued by Apple for distribution
           Notarization: trusted by the Apple notary service
           Signed with a trusted timestamp on: 2024-02-16 21:42:52 +0000
           Certificate Chain:
            1. Developer ID Installer: Some Maker Inc. (ABCDE12345)
               Expires: 2026-07-27 18:27:29 +0000
               SHA256 Fingerprint:
                   78 2F E1 …
               ------------------------------------------------------------------------
            2. Developer ID Certification Authority
            …

    Read here: the Status line, the timestamp line, and the first certificate's name, expiry and SHA-256
    fingerprint (the signer). Nothing else of the text is relied on. The lines are cut and the status,
    the signer and the fingerprint read exactly as the install script reads them again as root, from its
    own copy of the package (resources/administrator/install.sh, signature_field): the program and root
    must find the same fields in the same answer. */
struct PackageSignature
{
    enum class Kind
    {
        trusted,   // signed, and macOS trusts the chain (an expired certificate with a trusted timestamp too)
        expired,   // signed, but the certificate has expired and the signature has no trusted timestamp
        untrusted, // signed by a certificate whose chain macOS does not trust
        notSigned, // no signature at all
        broken,    // the package was changed after it was signed (its checksum does not verify)
        unreadable // pkgutil gave no answer this program can read: problem says what it said
    };

    Kind kind = Kind::unreadable;
    juce::String status;         // the Status line's text
    juce::String signer;         // the first certificate's name ("Developer ID Installer: Maker (TEAM)")
    juce::String teamIdentifier; // the ten letters and digits in parentheses at the end of signer's name
    juce::String fingerprint;    // the first certificate's SHA-256, in hex without spaces
    juce::String timestamp;      // "2024-02-16 21:42:52 +0000", when signed with a trusted timestamp
    std::optional<juce::Time> expires; // the first certificate's end of validity
    juce::String problem;              // unreadable: what pkgutil said instead

    /** Classifies pkgutil's answer. The exit status counts for one case: a package called trusted whose
        check did not end with 0 is not trusted. */
    static PackageSignature read(const ToolRun& run);

    /** The signature as an installation's administrator record notes it: "STATUS | SIGNER | FINGERPRINT"
        (pkgutil's Status line, the first certificate's name and its SHA-256). Its kind is the one the
        status tells; the record keeps neither the expiry nor the timestamp (InstalledSignature does). */
    static PackageSignature fromRecord(const juce::String& noted);

    /** A package that is not installed whatever the user says: broken, or not readable. */
    bool isRefused() const { return kind == Kind::broken || kind == Kind::unreadable; }

    /** A package that is installed only when the user chooses to: expired, untrusted or not signed. */
    bool needsChoice() const
    {
        return kind == Kind::expired || kind == Kind::untrusted || kind == Kind::notSigned;
    }

    /** Whether the signer's certificate had expired at now. */
    bool hasExpired(juce::Time now) const { return expires.has_value() && *expires < now; }

    /** For people, a sentence or two: who signed it and whether that can be relied on. What came from
        the package (the signer's name, pkgutil's words) is shown as visibleText: a control character or
        a direction override in a certificate's name is written out ("\x1b", "U+202E"), never acted on. */
    juce::String describe(juce::Time now = juce::Time::getCurrentTime()) const;

    /** For the window, in plain words: who made the package and whether macOS trusts it ("Made by Some Maker
        Inc.; macOS trusts its signature."). The team and the dates are describe()'s, for the log. */
    juce::String describePlainly() const;

    /** The signer's name alone ("Some Maker Inc."), without the certificate's kind or the team. */
    juce::String signerName() const;

    /** A word for the log, the record and JSON: "trusted", "expired", "untrusted", "unsigned", "broken",
        "unreadable". */
    static juce::String getName(Kind kind);

private:
    juce::String describeAsRead(juce::Time now) const;
};

/** Each kind's word, for the log, the record and JSON. */
inline constexpr Word<PackageSignature::Kind> signatureWords[] = {
    {PackageSignature::Kind::trusted, "trusted"},     {PackageSignature::Kind::expired, "expired"},
    {PackageSignature::Kind::untrusted, "untrusted"}, {PackageSignature::Kind::notSigned, "unsigned"},
    {PackageSignature::Kind::broken, "broken"},       {PackageSignature::Kind::unreadable, "unreadable"},
};

/** What the program keeps of the package it installed last, beside the last load answer in its support
    folder: the signer's end of validity and the signature's timestamp, which the administrator record
    does not note, for the package with that SHA-256. */
namespace InstalledSignature
{
void save(const juce::String& packageSha256, const PackageSignature& signature);

/** Sets signature's expiry and timestamp from what was kept, when it was kept for that package; false
    (signature left alone) when nothing was kept for it. */
bool complete(const juce::String& packageSha256, PackageSignature& signature);

/** The most that the kept file may hold: more is nothing of this program's. */
constexpr juce::int64 maxSize = 4096;

/** What complete makes of the kept file's text. */
bool parse(const juce::String& text, const juce::String& packageSha256, PackageSignature& signature);

/** A removal takes the package's driver away with it. */
void forget();
} // namespace InstalledSignature
