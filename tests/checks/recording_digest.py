#!/usr/bin/env python3
"""The whole show on the generated data, recorded headless, against its digest.

Any change to what the show computes (a frame, a palette, a CSV row, a sample
of audio.wav) changes the digest. A change meant to alter the recording
updates the digest with --update and says so in its commit.

The same show's index (--record-index) must agree with the recording: the
same frames.csv, and each frame's CRC-32 that of the pixels and the 6-bit
palette the PNG of that frame holds.

usage: recording_digest.py DEMO DIGEST_FILE [--update]
"""
import hashlib
import os
import zlib
import subprocess
import sys
import tempfile


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def record(demo, directory, option="--record"):
    result = subprocess.run(
        [demo, "--headless", option, directory],
        input=b"5",
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        timeout=600,
    )
    if result.returncode != 0:
        sys.exit(f"{demo} --headless --record ended with {result.returncode}: {result.stderr.decode()}")


def digest_of(directory):
    frames = sorted(os.listdir(os.path.join(directory, "frames")))
    every_frame = hashlib.sha256()
    for name in frames:
        every_frame.update(f"{name} {sha256(os.path.join(directory, 'frames', name))}\n".encode())
    return (
        f"frames.csv {sha256(os.path.join(directory, 'frames.csv'))}\n"
        f"audio.wav {sha256(os.path.join(directory, 'audio.wav'))}\n"
        f"frames {len(frames)} {every_frame.hexdigest()}\n"
    )


def png_crc(path):
    """The CRC-32 of a recorded frame's pixels and 6-bit palette, read from its PNG.

    The recorder writes 8-bit indexed PNGs without row filters, so the rows
    are the inflated data less one filter byte each.
    """
    with open(path, "rb") as data:
        png = data.read()
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    chunks = {}
    position = 8
    while position < len(png):
        length = int.from_bytes(png[position : position + 4], "big")
        kind = png[position + 4 : position + 8]
        chunks.setdefault(kind, []).append(png[position + 8 : position + 8 + length])
        position += 12 + length
    header = chunks[b"IHDR"][0]
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    if (width, height, header[8], header[9]) != (320, 200, 8, 3):
        sys.exit(f"{path}: not a 320 x 200 8-bit indexed picture")
    rows = zlib.decompress(b"".join(chunks[b"IDAT"]))
    pixels = bytearray()
    for y in range(height):
        row = rows[y * (width + 1) : (y + 1) * (width + 1)]
        if row[0] != 0:
            sys.exit(f"{path}: row {y} has filter {row[0]}, which this reader does not undo")
        pixels += row[1:]
    palette = chunks[b"PLTE"][0].ljust(3 * 256, b"\0")
    # The PNG holds the DAC's 6-bit values widened as (v << 2) | (v >> 4).
    dac = bytes(value >> 2 for value in palette)
    return f"{zlib.crc32(bytes(pixels) + dac):08x}"


def index_faults(recording, index):
    faults = []
    with open(os.path.join(recording, "frames.csv"), "rb") as a, open(os.path.join(index, "frames.csv"), "rb") as b:
        if a.read() != b.read():
            faults.append("the index's frames.csv differs from the recording's")
    with open(os.path.join(index, "frames.crc32"), encoding="ascii") as listed:
        crcs = listed.read().split("\n")
    if crcs[-1] != "":
        faults.append("frames.crc32 does not end with a whole line")
    crcs = crcs[:-1]
    frames = sorted(os.listdir(os.path.join(recording, "frames")))
    if len(crcs) != len(frames):
        faults.append(f"{len(crcs)} CRCs for {len(frames)} frames")
    known = {}
    for name, crc in zip(frames, crcs):
        path = os.path.join(recording, "frames", name)
        content = sha256(path)
        if content not in known:
            known[content] = png_crc(path)
        if known[content] != crc:
            faults.append(f"frame {name}: CRC {crc} in the index, {known[content]} from the picture")
            break
    return faults


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--update"):
        sys.exit(__doc__)
    demo, digest_file = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="demo_recording_digest_") as directory:
        recording = os.path.join(directory, "recording")
        index = os.path.join(directory, "index")
        record(demo, recording)
        made = digest_of(recording)
        record(demo, index, "--record-index")
        faults = index_faults(recording, index)
    for fault in faults:
        print(fault)
    if len(sys.argv) == 4:
        with open(digest_file, "w", encoding="ascii") as out:
            out.write(made)
        print(f"wrote {digest_file}")
        return 0
    with open(digest_file, encoding="ascii") as kept:
        expected = kept.read()
    if faults:
        return 1
    if made != expected:
        print(f"the recording differs from {digest_file}:\nexpected\n{expected}made\n{made}", end="")
        print(f"if the change is meant, run: {sys.argv[0]} {demo} {digest_file} --update")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
