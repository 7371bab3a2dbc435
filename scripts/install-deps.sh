#!/usr/bin/env bash
# Installs what building, running and testing Vantrel need on Debian 12 (apt packages), and the linter of
# the GitHub workflow files (an npm package, into .cache/tools).
set -euo pipefail

packages=(
    juce-modules-source g++ clang cmake make pkg-config   # JUCE 7.0.5 and the tool chain
    libcurl4-gnutls-dev libx11-dev                        # downloads on Linux; the tests read X windows
    libgtest-dev                                          # tests
    xvfb xauth fonts-dejavu-core                          # windows without a display; JUCE needs a font
    libarchive-tools                                      # bsdtar: reads installer packages on Linux
    libssl-dev                                            # SHA-256 of the image and the package (libcrypto)
    pkexec                                                # administrator rights on Linux
    python3 openssl curl                                  # local HTTPS server for tests and the benchmark
    procps                                                # ps: the administrator scripts tell a live lock from a stale one
    clang-format shellcheck                               # code style; the scripts' shell
    libfuzzer-14-dev                                      # the fuzz targets (clang's libFuzzer)
)

# Node.js and npm run the workflow linter; a Node.js from elsewhere (with its own npm) is used as it is.
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The workflow linter, at a fixed version, where the tests look for it.
root=$(cd "$(dirname "$0")/.." && pwd)
tools="$root/.cache/tools"
if [ ! -x "$tools/node_modules/.bin/action-validator" ]; then
    mkdir -p "$tools"
    npm install --prefix "$tools" --no-audit --no-fund --loglevel=error \
        @action-validator/cli@0.6.0 @action-validator/core@0.6.0
fi
