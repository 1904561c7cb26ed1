#!/usr/bin/env python3
"""Cuts the desktop icons from a generated overlay picture: the square around
what it draws (palette index 0 is the overlay's see-through colour, so it
stays transparent), scaled to each size.

usage: make_icons.py PICTURE.pcx OUTPUT_DIR SIZE...
writes OUTPUT_DIR/<SIZE>x<SIZE>/apps/demo.png
"""

import sys
from pathlib import Path

from PIL import Image

MARGIN = 0.04  # of the square's side on each edge, so that nothing touches the border


def square_around_drawing(picture):
    mask = picture.point(lambda index: 255 if index else 0, mode="L")
    box = mask.getbbox()
    if box is None:
        sys.exit(f"make_icons: {sys.argv[1]} draws nothing")
    left, top, right, bottom = box
    side = max(right - left, bottom - top) / (1 - 2 * MARGIN)
    cx, cy = (left + right) / 2, (top + bottom) / 2
    # Past the picture's edge the crop is transparent: the square may overhang it.
    return tuple(round(v) for v in (cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2))


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: make_icons.py PICTURE.pcx OUTPUT_DIR SIZE...")
    picture = Image.open(sys.argv[1])
    if picture.mode != "P":
        sys.exit(f"make_icons: {sys.argv[1]} is not a paletted picture")
    rgba = picture.convert("RGBA")
    rgba.putalpha(picture.point(lambda index: 255 if index else 0, mode="L"))
    square = rgba.crop(square_around_drawing(picture))
    for size in (int(s) for s in sys.argv[3:]):
        out = Path(sys.argv[2]) / f"{size}x{size}" / "apps" / "demo.png"
        out.parent.mkdir(parents=True, exist_ok=True)
        square.resize((size, size), Image.LANCZOS).save(out, optimize=True)


if __name__ == "__main__":
    main()
