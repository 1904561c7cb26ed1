"""Checks the generated data set: two runs of the generator give the same bytes, every
picture opens with Pillow as 320x200 with a 256-colour palette and decodes, read as the
demo reads it (one run-length stream up to the palette marker), to Pillow's pixels.

Usage: check_pictures.py GENERATOR ASSET_DIR FONT_DIR
"""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from PIL import Image

PICTURES = ["bontuu.pcx", "tunna.pcx", "bounty.pcx", "rgblght1.pcx", "onan.pcx", "sky.pcx",
            "kredex.pcx", "grit.pcx"]
TEXEL_PLANES = ["tunna.pcx", "rgblght1.pcx", "sky.pcx"]
LOOKUP = "porno.kul"


def stream_decode(data):
    """The demo's reading: runs carry on across line ends; a run code without its value is dropped."""
    out = bytearray()
    i = 0
    while i < len(data):
        b = data[i]
        if b < 0xC0:
            out.append(b)
            i += 1
        elif i + 1 < len(data):
            out += bytes([data[i + 1]]) * (b ^ 0xC0)
            i += 2
        else:
            break
    return bytes(out)


def luminance(palette, index):
    r, g, b = palette[3 * index:3 * index + 3]
    return 0.3 * r + 0.59 * g + 0.11 * b


class GeneratedData(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.runs = []
        for k in range(2):
            out = Path(cls.tmp.name) / f"run{k}"
            subprocess.run([GENERATOR, str(out), ASSETS, FONTS], check=True)
            cls.runs.append(out)
        cls.data = cls.runs[0]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_two_runs_give_the_same_bytes(self):
        for name in PICTURES + [LOOKUP]:
            with self.subTest(name):
                self.assertEqual((self.runs[0] / name).read_bytes(), (self.runs[1] / name).read_bytes())

    def test_pictures_open_in_pillow_as_320x200_with_256_colours(self):
        for name in PICTURES:
            with self.subTest(name), Image.open(self.data / name) as im:
                self.assertEqual(im.format, "PCX")
                self.assertEqual(im.size, (320, 200))
                self.assertEqual(im.mode, "P")
                self.assertEqual(len(im.getpalette()), 768)

    def test_header_describes_one_plane_of_8_bits(self):
        for name in PICTURES:
            with self.subTest(name):
                h = (self.data / name).read_bytes()[:128]
                word = lambda at: h[at] | h[at + 1] << 8
                self.assertEqual((h[0], h[1], h[2], h[3]), (10, 5, 1, 8))
                self.assertEqual([word(a) for a in (4, 6, 8, 10)], [0, 0, 319, 199])
                self.assertEqual((h[65], word(66), word(68)), (1, 320, 1))

    def test_demo_reading_gives_pillows_pixels_and_palette(self):
        for name in PICTURES:
            with self.subTest(name), Image.open(self.data / name) as im:
                raw = (self.data / name).read_bytes()
                self.assertEqual(raw[-769], 0x0C)
                self.assertEqual(stream_decode(raw[128:-769]), im.tobytes())
                self.assertEqual(list(raw[-768:]), im.getpalette())

    def test_palette_entries_are_dac_levels_widened(self):
        # Each component is a 6-bit level v written as (v << 2) | (v >> 4), so the demo's
        # right shift by 2 and other viewers agree.
        for name in PICTURES:
            with self.subTest(name):
                for c in (self.data / name).read_bytes()[-768:]:
                    self.assertEqual(c, ((c >> 2) << 2) | (c >> 6))

    def test_texel_planes_fade_out_before_the_unstored_rows(self):
        # Texel rows 250 to 255 read as colour 0; row 249 leads into them.
        for name in TEXEL_PLANES:
            with self.subTest(name), Image.open(self.data / name) as im:
                pixels, palette = im.tobytes(), im.getpalette()
                blank = luminance(palette, 0)
                row = [luminance(palette, p) - blank for p in pixels[249 * 256:250 * 256]]
                whole = [luminance(palette, p) - blank for p in pixels]
                self.assertLess(sum(row) / len(row), 0.25 * sum(whole) / len(whole))

    def test_overlay_is_drawn_for_the_tunnel_palette_on_colour_0(self):
        with Image.open(self.data / "bounty.pcx") as overlay, Image.open(self.data / "tunna.pcx") as wall:
            self.assertEqual(overlay.getpalette(), wall.getpalette())
            pixels = overlay.tobytes()
            corners = [pixels[y * 320 + x] for x, y in ((0, 0), (99, 0), (0, 99), (99, 99))]
            self.assertEqual(corners, [0, 0, 0, 0])
            block = [pixels[y * 320 + x] for y in range(100) for x in range(100)]
            self.assertGreater(sum(1 for p in block if p), 2000)

    def test_lookup_file_holds_two_planes(self):
        self.assertEqual((self.data / LOOKUP).stat().st_size, 128000)


if __name__ == "__main__":
    GENERATOR, ASSETS, FONTS = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
