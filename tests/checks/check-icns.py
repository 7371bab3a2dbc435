#!/usr/bin/env python3
"""Checks that a file is a valid macOS icon set (.icns): the "icns" magic, a big-endian total length
equal to the file's size, and entries whose lengths add up to it, among them the large sizes that Finder
and the Dock use. (The format: Apple's IconFamily, as iconutil writes it.)

usage: check-icns.py FILE.icns
"""
import struct
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    if len(data) < 8 or data[:4] != b"icns":
        sys.exit("not an icns file: the magic is %r" % data[:4])
    (total,) = struct.unpack(">I", data[4:8])
    if total != len(data):
        sys.exit("the header says %d bytes, the file has %d" % (total, len(data)))

    types = []
    at = 8
    while at < len(data):
        if at + 8 > len(data):
            sys.exit("an entry's header is cut off at %d" % at)
        kind = data[at:at + 4].decode("latin-1")
        (length,) = struct.unpack(">I", data[at + 4:at + 8])
        if length < 8 or at + length > len(data):
            sys.exit("entry %s at %d has a bad length %d" % (kind, at, length))
        types.append(kind)
        at += length

    # 512 and 1024 pixel PNG entries (ic09, ic10) or 128 pixel artwork (it32/ic07) for the Dock.
    if not ({"ic09", "ic10", "ic07", "it32"} & set(types)):
        sys.exit("no large icon among the entries: %s" % ", ".join(types))
    print("ok: %d bytes, entries %s" % (len(data), ", ".join(types)))


if __name__ == "__main__":
    main()
