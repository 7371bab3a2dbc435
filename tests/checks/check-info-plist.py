#!/usr/bin/env python3
"""Writes the bundle's Info.plist as the macOS build does (JUCE's juceaide in its plist mode, on the
Info.txt that the build writes) and checks what macOS needs of it.

usage: check-info-plist.py JUCEAIDE INFO_TXT OUT_PLIST
"""
import plistlib
import subprocess
import sys

juceaide, info, out = sys.argv[1:4]
subprocess.run([juceaide, "plist", "App", info, out], check=True)

with open(out, "rb") as f:
    text = f.read()
plist = plistlib.loads(text)

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


# 10.13 on purpose: users of 10.13 and 10.14 still start the program and read its own explanation.
expect(plist.get("LSMinimumSystemVersion") == "10.13", "LSMinimumSystemVersion is 10.13")
expect(plist.get("CFBundleShortVersionString") == "1.0.1", "CFBundleShortVersionString is 1.0.1")
expect(plist.get("CFBundleVersion") == "1.0.1.2", "CFBundleVersion is 1.0.1.2")
expect(plist.get("CFBundleExecutable") == "Vantrel", "CFBundleExecutable is Vantrel")
# Without it, macOS refuses the Apple event that asks System Events for the restart (-1743).
expect("restart" in plist.get("NSAppleEventsUsageDescription", "").lower(),
       "NSAppleEventsUsageDescription says why (the restart)")
expect("Vantrel" in plist.get("NSHumanReadableCopyright", ""), "NSHumanReadableCopyright is the project's")
expect(b"yourcompany" not in text.lower(), "nothing of JUCE's 'yourcompany' default")

for failure in failures:
    print("FAILED: " + failure, file=sys.stderr)
if failures:
    print(text.decode(), file=sys.stderr)
    sys.exit(1)
print("Info.plist: ok")
