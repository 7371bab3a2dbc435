#!/usr/bin/env bash
# Makes a release of Vantrel that a user can open with a double-click: builds the Release app (into
# build-release/), signs it with a Developer ID Application identity (hardened runtime, secure timestamp,
# the apple-events entitlement of packaging/Vantrel.entitlements), verifies it, has Apple notarize it and
# staples its ticket to it (a ticket stapled to the image alone does not reach the copy a user drags out of
# it, whose first start would then need the network), wraps it in a compressed disk image with a link to
# /Applications, signs the image, has Apple notarize it, staples the ticket and checks the result as
# Gatekeeper does. Beside it, for MDM catalogues (Jamf, Munki, Intune), a flat installer package that puts
# Vantrel.app into /Applications (not relocated to a copy found elsewhere): pkgbuild, then productbuild
# --sign with a Developer ID Installer identity; its signature is checked, it is notarized and stapled in
# the same way, and checked with spctl --type install. A setting that is missing stops it before it builds,
# naming what to set.
#
# Runs on macOS only, with Xcode 13 to 15 (notarytool came with 13; JUCE 7 does not build with Xcode 16),
# CMake 3.22 or later; property lists are read with PlistBuddy, which every macOS has (plutil's "raw"
# output is not on every macOS that such an Xcode runs on),
# the identity's certificate and private key in the login keychain, and a notarytool keychain profile:
#   VANTREL_SIGNING_IDENTITY  the identity, as "security find-identity -v -p codesigning" lists it,
#                             e.g. "Developer ID Application: Jane Doe (AB12CD34EF)"
#   VANTREL_NOTARY_PROFILE    the profile saved with "xcrun notarytool store-credentials NAME ..."
#   VANTREL_INSTALLER_IDENTITY  the package's identity, e.g. "Developer ID Installer: Jane Doe (AB12CD34EF)"
#
# usage: scripts/release-macos.sh      writes release/Vantrel-<version>.dmg and release/Vantrel-<version>.pkg;
#                                      nothing else on failure
#        scripts/release-macos.sh --ad-hoc
#                                      the same, signed ad hoc (no identity needed), not notarized, the
#                                      package unsigned: release/Vantrel-<version>-adhoc.*, for checking
#                                      the build and the bundle (CI); Gatekeeper refuses them elsewhere
#        scripts/release-macos.sh --dry-run [--ad-hoc]
#                                      prints the commands that it would run, runs none and writes nothing
#                                      (on any system; the settings may be left out)
set -euo pipefail

fail() {
    echo "release-macos.sh: $*" >&2
    exit 1
}

dry=0
adhoc=0
for argument in "$@"; do
    case "$argument" in
        --dry-run) dry=1 ;;
        --ad-hoc) adhoc=1 ;;
        *) fail "unknown argument: $argument (the options are --dry-run and --ad-hoc)." ;;
    esac
done

# Runs a command, or in a dry run prints it as a shell would read it.
run() {
    if [ "$dry" -eq 1 ]; then
        printf '+'
        printf ' %q' "$@"
        printf '\n'
    else
        "$@"
    fi
}

if [ "$dry" -eq 0 ] && [ "$(uname -s)" != "Darwin" ]; then
    fail "makes the macOS release and runs only on macOS (this is $(uname -s)); nothing was done."
fi

root=$(cd "$(dirname "$0")/.." && pwd)
plistbuddy=/usr/libexec/PlistBuddy
identity=${VANTREL_SIGNING_IDENTITY:-}
profile=${VANTREL_NOTARY_PROFILE:-}
installer=${VANTREL_INSTALLER_IDENTITY:-}

if [ "$adhoc" -eq 1 ]; then
    identity="-" # codesign's ad-hoc signature: no certificate, no team
elif [ "$dry" -eq 1 ]; then
    identity=${identity:-"Developer ID Application: NAME (TEAMID)"}
    profile=${profile:-PROFILE}
    installer=${installer:-"Developer ID Installer: NAME (TEAMID)"}
fi

# Everything is checked before anything is built or written.
if [ "$dry" -eq 0 ] && [ "$adhoc" -eq 1 ]; then
    for tool in cmake codesign hdiutil ditto pkgbuild productbuild "$plistbuddy"; do
        command -v "$tool" >/dev/null || fail "$tool was not found (are Xcode's command-line tools installed?)."
    done
elif [ "$dry" -eq 0 ]; then
    [ -n "$identity" ] ||
        fail "set VANTREL_SIGNING_IDENTITY to your Developer ID Application identity (security find-identity -v -p codesigning lists them)."
    [ -n "$profile" ] ||
        fail "set VANTREL_NOTARY_PROFILE to a notarytool keychain profile (made with: xcrun notarytool store-credentials NAME --apple-id ... --team-id ...)."
    case "$identity" in
        "Developer ID Application"*) ;;
        *) fail "VANTREL_SIGNING_IDENTITY must be a \"Developer ID Application\" identity; \"$identity\" is not." ;;
    esac
    for tool in cmake xcrun codesign hdiutil spctl ditto security "$plistbuddy"; do
        command -v "$tool" >/dev/null || fail "$tool was not found (are Xcode's command-line tools installed?)."
    done
    # (Listings are kept in variables: with pipefail, grep -q ending early can fail a pipeline.)
    identities=$(security find-identity -v -p codesigning || true)
    grep -qF "\"$identity\"" <<<"$identities" ||
        fail "the identity \"$identity\" (VANTREL_SIGNING_IDENTITY) is not in the keychain, or not valid for signing."
    xcrun notarytool history --keychain-profile "$profile" >/dev/null 2>&1 ||
        fail "the keychain profile \"$profile\" (VANTREL_NOTARY_PROFILE) cannot be used with notarytool."
    [ -n "$installer" ] ||
        fail "set VANTREL_INSTALLER_IDENTITY to your Developer ID Installer identity (security find-identity -v lists it)."
    case "$installer" in
        "Developer ID Installer"*) ;;
        *) fail "VANTREL_INSTALLER_IDENTITY must be a \"Developer ID Installer\" identity; \"$installer\" is not." ;;
    esac
    installers=$(security find-identity -v || true)
    grep -qF "\"$installer\"" <<<"$installers" ||
        fail "the identity \"$installer\" (VANTREL_INSTALLER_IDENTITY) is not in the keychain, or not valid."
fi

build="$root/build-release"
if [ "$dry" -eq 1 ]; then
    work="${TMPDIR:-/tmp}/vantrel-release.XXXXXX"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-release.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi

# Has Apple notarize file and waits for the answer; anything but "Accepted" stops the release with Apple's log.
notarize() {
    if [ "$adhoc" -eq 1 ]; then
        echo "== Not notarizing $(basename "$1"): signed ad hoc"
        return
    fi
    echo "== Notarizing $(basename "$1") (this waits for Apple's answer)"
    if [ "$dry" -eq 1 ]; then
        run xcrun notarytool submit "$1" --keychain-profile "$profile" --wait --output-format plist
        return
    fi
    xcrun notarytool submit "$1" --keychain-profile "$profile" --wait --output-format plist \
        >"$work/notarization.plist"
    status=$("$plistbuddy" -c "Print :status" "$work/notarization.plist" || echo "unreadable")
    if [ "$status" != "Accepted" ]; then
        submission=$("$plistbuddy" -c "Print :id" "$work/notarization.plist" || echo "")
        [ -z "$submission" ] || xcrun notarytool log "$submission" --keychain-profile "$profile" >&2 || true
        fail "notarization of $(basename "$1") ended with status \"$status\"; Apple's log is above."
    fi
}

echo "== Building the Release app"
run cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF
run cmake --build "$build" --target Vantrel --config Release --parallel
built="$build/Vantrel_artefacts/Release/Vantrel.app"
if [ "$dry" -eq 1 ]; then
    version="VERSION"
else
    [ -d "$built" ] || fail "the build did not make $built."
    version=$("$plistbuddy" -c "Print :CFBundleShortVersionString" "$built/Contents/Info.plist")
fi

# The image's contents: the app and a link to /Applications to drag it onto.
staging="$work/Vantrel"
run mkdir "$staging"
run ditto "$built" "$staging/Vantrel.app"
app="$staging/Vantrel.app"

# An ad-hoc signature has no secure timestamp (that needs an identity).
timestamp=--timestamp
suffix=""
if [ "$adhoc" -eq 1 ]; then
    timestamp=--timestamp=none
    suffix="-adhoc"
fi

echo "== Signing the app as \"$identity\""
run codesign --force --sign "$identity" --options runtime "$timestamp" \
    --entitlements "$root/packaging/Vantrel.entitlements" "$app"
run codesign --verify --strict --deep --verbose=2 "$app"
if [ "$dry" -eq 0 ]; then
    entitlements=$(codesign --display --entitlements - "$app" 2>/dev/null || true)
    grep -q "com.apple.security.automation.apple-events" <<<"$entitlements" ||
        fail "the signed app lacks the apple-events entitlement; the restart would be refused."
fi

# The app carries its own ticket: a copy dragged out of the image opens offline on its first start (a
# ticket stapled to the image alone does not reach the copy).
if [ "$adhoc" -eq 0 ]; then
    run ditto -c -k --keepParent "$app" "$work/Vantrel-app.zip"
    notarize "$work/Vantrel-app.zip"
    echo "== Stapling the app's ticket"
    run xcrun stapler staple "$app"
    run xcrun stapler validate "$app"
fi
run ln -s /Applications "$staging/Applications"

echo "== Making the disk image"
image="$work/Vantrel-$version$suffix.dmg"
run hdiutil create -volname "Vantrel $version" -srcfolder "$staging" -fs HFS+ -format UDZO -ov "$image"
run codesign --force --sign "$identity" "$timestamp" "$image"
run codesign --verify --strict --verbose=2 "$image"
notarize "$image"

# Gatekeeper accepts only notarized Developer ID software: an ad-hoc build is not shown to it.
if [ "$adhoc" -eq 0 ]; then
    echo "== Stapling the image's ticket and checking as Gatekeeper does"
    run xcrun stapler staple "$image"
    run xcrun stapler validate "$image"
    run spctl --assess --type open --context context:primary-signature --verbose=2 "$image"
    run spctl --assess --type execute --verbose=2 "$app"
fi

# The package installs the signed app at /Applications/Vantrel.app, and only there: a copy found
# elsewhere is not "relocated" into (BundleIsRelocatable false), as MDM tools expect.
echo "== Making the installer package, signed as \"$installer\""
pkgroot="$work/pkgroot"
run mkdir -p "$pkgroot/Applications"
run ditto "$app" "$pkgroot/Applications/Vantrel.app"
run pkgbuild --analyze --root "$pkgroot" "$work/components.plist"
run "$plistbuddy" -c "Set :0:BundleIsRelocatable false" "$work/components.plist"
run pkgbuild --root "$pkgroot" --component-plist "$work/components.plist" --identifier app.vantrel.installer.pkg \
    --version "$version" --install-location / "$work/Vantrel-component.pkg"
package="$work/Vantrel-$version$suffix.pkg"
if [ "$adhoc" -eq 1 ]; then
    # An installer package is signed with an Installer identity or not at all.
    run productbuild --package "$work/Vantrel-component.pkg" "$package"
else
    run productbuild --package "$work/Vantrel-component.pkg" --sign "$installer" --timestamp "$package"
    run pkgutil --check-signature "$package"
fi
notarize "$package"

if [ "$adhoc" -eq 0 ]; then
    echo "== Stapling the package's ticket and checking as Gatekeeper does"
    run xcrun stapler staple "$package"
    run xcrun stapler validate "$package"
    run spctl --assess --type install --verbose=2 "$package"
fi

run mkdir -p "$root/release"
run mv -f "$image" "$package" "$root/release/"
echo "== Done: release/Vantrel-$version$suffix.dmg and release/Vantrel-$version$suffix.pkg"
