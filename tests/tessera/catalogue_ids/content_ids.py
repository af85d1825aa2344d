#!/usr/bin/env python3
"""Content identifiers of a file, worked out with hashlib for the tests to compare with.

CID: SHA-1 of up to 20480 bytes at 0, at size // 3 and at size - 20480 (the last only when the
file holds that many bytes); none below 60 bytes. Blocks: 256 KiB, doubled while there would be
more than 512 of them, up to 2 MiB. BCID: SHA-1 of a block. GCID: SHA-1 of the BCIDs in order.

Prints "size", "cid" (or "none"), "block_size", "block_count", "gcid" and one "bcid" line each.
"""
import hashlib
import os
import sys

SAMPLE = 20480


def cid(f, size):
    if size < 60:
        return "none"
    h = hashlib.sha1()
    offsets = [0, size // 3] + ([size - SAMPLE] if size >= SAMPLE else [])
    for offset in offsets:
        f.seek(offset)
        h.update(f.read(SAMPLE))
    return h.hexdigest().upper()


def block_size(size):
    if size == 0:
        return 0
    bs = 256 * 1024
    while -(-size // bs) > 512 and bs < 2 * 1024 * 1024:
        bs *= 2
    return bs


def main(path, with_gcid):
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        print("size", size)
        print("cid", cid(f, size))
        bs = block_size(size)
        print("block_size", bs)
        if not with_gcid:
            return
        f.seek(0)
        gcid = hashlib.sha1()
        bcids = []
        left = size
        while left > 0:
            n = min(bs, left)
            data = f.read(n)
            assert len(data) == n
            digest = hashlib.sha1(data).digest()
            bcids.append(digest.hex().upper())
            gcid.update(digest)
            left -= n
        print("block_count", len(bcids))
        print("gcid", gcid.hexdigest().upper())
        for b in bcids:
            print("bcid", b)


if __name__ == "__main__":
    main(sys.argv[1], "--cid-only" not in sys.argv[2:])
