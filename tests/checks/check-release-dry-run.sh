#!/usr/bin/env bash
# scripts/release-macos.sh --dry-run prints the commands of the whole release, the installer package's
# included, in their order, runs none of them and writes nothing: it runs here on a copy of the project's
# scripts, which is compared before and after. With --ad-hoc (what CI on a Mac runs), everything is signed
# ad hoc and nothing goes to Apple.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -R "$root/scripts" "$root/packaging" "$scratch/"
before=$(cd "$scratch" && find . -print0 | xargs -0 ls -ld --time-style=+%s | sort)

output=$(cd "$scratch" && env "VANTREL_INSTALLER_IDENTITY=Developer ID Installer: Test (AB12CD34EF)" \
         TMPDIR="$scratch/tmp" bash scripts/release-macos.sh --dry-run)
commands=$(printf '%s\n' "$output" | grep '^+ ' || true)

failed=0
expect() {   # a pattern that the next command to look at must match, then the rest after it
    local line
    line=$(printf '%s\n' "$commands" | grep -n -m 1 -E "$1" || true)
    if [ -z "$line" ]; then
        echo "FAILED: no command (after the ones before) matching: $1" >&2
        failed=1
        return
    fi
    echo "ok     $(printf '%s' "$line" | cut -d: -f2- | cut -c1-110)"
    commands=$(printf '%s\n' "$commands" | tail -n "+$(( ${line%%:*} + 1 ))")
}

# The app is notarized and stapled before it goes into the image; then the image is.
expect '^\+ codesign --force --sign Developer\\ ID\\ Application.* --options runtime --timestamp'
expect '^\+ ditto -c -k --keepParent .*/Vantrel\.app .*Vantrel-app\.zip$'
expect '^\+ xcrun notarytool submit .*Vantrel-app\.zip --keychain-profile PROFILE --wait --output-format plist$'
expect '^\+ xcrun stapler staple .*/Vantrel\.app$'
expect '^\+ xcrun stapler validate .*/Vantrel\.app$'
expect '^\+ hdiutil create .*Vantrel-VERSION\.dmg$'
expect '^\+ xcrun notarytool submit .*Vantrel-VERSION\.dmg --keychain-profile PROFILE --wait'
expect '^\+ xcrun stapler staple .*Vantrel-VERSION\.dmg$'
expect '^\+ pkgbuild --analyze --root .*pkgroot'
expect '^\+ /usr/libexec/PlistBuddy -c Set\\ :0:BundleIsRelocatable\\ false '
expect '^\+ pkgbuild --root .*pkgroot --component-plist .* --install-location / '
expect '^\+ productbuild --package .* --sign Developer\\ ID\\ Installer:\\ Test\\ \\\(AB12CD34EF\\\) --timestamp .*Vantrel-VERSION\.pkg$'
expect '^\+ pkgutil --check-signature .*Vantrel-VERSION\.pkg$'
expect '^\+ xcrun notarytool submit .*Vantrel-VERSION\.pkg --keychain-profile PROFILE --wait'
expect '^\+ xcrun stapler staple .*Vantrel-VERSION\.pkg$'
expect '^\+ spctl --assess --type install .*Vantrel-VERSION\.pkg$'
expect '^\+ mv -f .*Vantrel-VERSION\.dmg .*Vantrel-VERSION\.pkg .*/release/$'

# The ad-hoc release: no identity, no notarization, no Gatekeeper, an unsigned package.
output=$(cd "$scratch" && env -u VANTREL_SIGNING_IDENTITY -u VANTREL_NOTARY_PROFILE \
         TMPDIR="$scratch/tmp" bash scripts/release-macos.sh --dry-run --ad-hoc)
commands=$(printf '%s\n' "$output" | grep '^+ ' || true)
for absent in notarytool stapler spctl 'Developer\\ ID' ' --timestamp( |$)'; do
    if printf '%s\n' "$commands" | grep -qE -- "$absent"; then
        echo "FAILED: the ad-hoc release runs $absent" >&2
        failed=1
    fi
done
expect '^\+ codesign --force --sign - --options runtime --timestamp=none --entitlements '
expect '^\+ codesign --verify --strict --deep'
expect '^\+ hdiutil create .*Vantrel-VERSION-adhoc\.dmg$'
expect '^\+ codesign --force --sign - --timestamp=none .*Vantrel-VERSION-adhoc\.dmg$'
expect '^\+ productbuild --package .*Vantrel-component\.pkg .*Vantrel-VERSION-adhoc\.pkg$'
expect '^\+ mv -f .*Vantrel-VERSION-adhoc\.dmg .*Vantrel-VERSION-adhoc\.pkg .*/release/$'

after=$(cd "$scratch" && find . -print0 | xargs -0 ls -ld --time-style=+%s | sort)
if [ "$before" != "$after" ]; then
    echo "FAILED: the dry run changed files:" >&2
    diff <(echo "$before") <(echo "$after") >&2 || true
    failed=1
fi
exit $failed
