#!/usr/bin/env python3
"""The whole show on the generated data, recorded headless, against its digest.

Any change to what the show computes (a frame, a palette, a CSV row, a sample
of audio.wav) changes the digest. A change meant to alter the recording
updates the digest with --update and says so in its commit.

usage: recording_digest.py DEMO DIGEST_FILE [--update]
"""
import hashlib
import os
import subprocess
import sys
import tempfile


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def record(demo, directory):
    result = subprocess.run(
        [demo, "--headless", "--record", directory],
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


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--update"):
        sys.exit(__doc__)
    demo, digest_file = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="demo_recording_digest_") as directory:
        record(demo, directory)
        made = digest_of(directory)
    if len(sys.argv) == 4:
        with open(digest_file, "w", encoding="ascii") as out:
            out.write(made)
        print(f"wrote {digest_file}")
        return 0
    with open(digest_file, encoding="ascii") as kept:
        expected = kept.read()
    if made != expected:
        print(f"the recording differs from {digest_file}:\nexpected\n{expected}made\n{made}", end="")
        print(f"if the change is meant, run: {sys.argv[0]} {demo} {digest_file} --update")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
