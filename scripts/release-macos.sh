#!/usr/bin/env bash
# Makes a release of Vantrel that a user can open with a double-click: builds the Release app, signs it
# with a Developer ID Application identity (hardened runtime, secure timestamp, the project's
# entitlements), wraps it in a compressed disk image with a link to /Applications, signs the image, has
# Apple notarize it, staples the ticket and checks the result as Gatekeeper does.
#
# Runs on macOS only, with Xcode 13 to 15 (notarytool came with 13; JUCE 7 does not build with Xcode 16),
# CMake 3.22 or later,
# the identity's certificate and private key in the login keychain, and a notarytool keychain profile:
#   VANTREL_SIGNING_IDENTITY  the identity, as "security find-identity -v -p codesigning" lists it,
#                             e.g. "Developer ID Application: Jane Doe (AB12CD34EF)"
#   VANTREL_NOTARY_PROFILE    the profile saved with "xcrun notarytool store-credentials NAME ..."
#
# usage: scripts/release-macos.sh      writes release/Vantrel-<version>.dmg; nothing else on failure
set -euo pipefail

fail() {
    echo "release-macos.sh: $*" >&2
    exit 1
}

if [ "$(uname -s)" != "Darwin" ]; then
    fail "makes the macOS release and runs only on macOS (this is $(uname -s)); nothing was done."
fi

root=$(cd "$(dirname "$0")/.." && pwd)
identity=${VANTREL_SIGNING_IDENTITY:-}
profile=${VANTREL_NOTARY_PROFILE:-}

# Everything is checked before anything is built or written.
[ -n "$identity" ] ||
    fail "set VANTREL_SIGNING_IDENTITY to your Developer ID Application identity (security find-identity -v -p codesigning lists them)."
[ -n "$profile" ] ||
    fail "set VANTREL_NOTARY_PROFILE to a notarytool keychain profile (made with: xcrun notarytool store-credentials NAME --apple-id ... --team-id ...)."
case "$identity" in
    "Developer ID Application"*) ;;
    *) fail "VANTREL_SIGNING_IDENTITY must be a \"Developer ID Application\" identity; \"$identity\" is not." ;;
esac
for tool in cmake xcrun codesign hdiutil spctl ditto plutil security; do
    command -v "$tool" >/dev/null || fail "$tool was not found (are Xcode's command-line tools installed?)."
done
# (Listings are kept in variables: with pipefail, grep -q ending early can fail a pipeline.)
identities=$(security find-identity -v -p codesigning || true)
grep -qF "\"$identity\"" <<<"$identities" ||
    fail "the identity \"$identity\" (VANTREL_SIGNING_IDENTITY) is not in the keychain, or not valid for signing."
xcrun notarytool history --keychain-profile "$profile" >/dev/null 2>&1 ||
    fail "the keychain profile \"$profile\" (VANTREL_NOTARY_PROFILE) cannot be used with notarytool."

build="$root/build-release"
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== Building the Release app"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF
cmake --build "$build" --target Vantrel --config Release --parallel
built="$build/Vantrel_artefacts/Release/Vantrel.app"
[ -d "$built" ] || fail "the build did not make $built."
version=$(plutil -extract CFBundleShortVersionString raw -o - "$built/Contents/Info.plist")

# The image's contents: the app and a link to /Applications to drag it onto.
staging="$work/Vantrel"
mkdir "$staging"
ditto "$built" "$staging/Vantrel.app"
app="$staging/Vantrel.app"

echo "== Signing the app as \"$identity\""
codesign --force --sign "$identity" --options runtime --timestamp \
    --entitlements "$root/packaging/Vantrel.entitlements" "$app"
codesign --verify --strict --deep --verbose=2 "$app"
entitlements=$(codesign --display --entitlements - "$app" 2>/dev/null || true)
grep -q "com.apple.security.automation.apple-events" <<<"$entitlements" ||
    fail "the signed app lacks the apple-events entitlement; the restart would be refused."
ln -s /Applications "$staging/Applications"

echo "== Making the disk image"
image="$work/Vantrel-$version.dmg"
hdiutil create -volname "Vantrel $version" -srcfolder "$staging" -fs HFS+ -format UDZO -ov "$image"
codesign --force --sign "$identity" --timestamp "$image"
codesign --verify --strict --verbose=2 "$image"

echo "== Notarizing (this waits for Apple's answer)"
xcrun notarytool submit "$image" --keychain-profile "$profile" --wait --output-format json \
    >"$work/notarization.json"
status=$(plutil -extract status raw -o - "$work/notarization.json")
if [ "$status" != "Accepted" ]; then
    submission=$(plutil -extract id raw -o - "$work/notarization.json" || echo "")
    [ -z "$submission" ] || xcrun notarytool log "$submission" --keychain-profile "$profile" >&2 || true
    fail "notarization ended with status \"$status\"; Apple's log is above."
fi

echo "== Stapling the ticket and checking as Gatekeeper does"
xcrun stapler staple "$image"
xcrun stapler validate "$image"
spctl --assess --type open --context context:primary-signature --verbose=2 "$image"
spctl --assess --type execute --verbose=2 "$app"

mkdir -p "$root/release"
mv -f "$image" "$root/release/"
echo "== Done: release/Vantrel-$version.dmg"
