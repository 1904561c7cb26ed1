// The console font reader: both versions, the Unicode table that orders the
// glyphs (not their positions), and files it must refuse.

#include "psf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Version 1, 256 glyphs of 2 rows, glyph g's rows {g, 255 - g}; its table
// maps 'A' to glyph 7, 'B' and U+0391 to glyph 3, and a sequence "A" + U+0301
// to glyph 9, which must not make 9 the glyph of 'A'.
Bytes psf1() {
  Bytes b{0x36, 0x04, 0x02, 2};
  for (int g = 0; g < 256; ++g) {
    b.push_back(static_cast<uint8_t>(g));
    b.push_back(static_cast<uint8_t>(255 - g));
  }
  const auto put16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  for (int g = 0; g < 256; ++g) {
    if (g == 7) put16('A');
    if (g == 3) {
      put16('B');
      put16(0x0391);
    }
    if (g == 9) {
      put16(0xFFFE);
      put16('A');
      put16(0x0301);
    }
    put16(0xFFFF);
  }
  return b;
}

// Version 2, 4 glyphs of 10 x 3 pixels (2 bytes a row); with a table, 'x' is
// glyph 2 and U+20AC (three bytes of UTF-8) glyph 1.
Bytes psf2(bool table) {
  Bytes b;
  put32(b, 0x864AB572);
  put32(b, 0);
  put32(b, 32);
  put32(b, table ? 1 : 0);
  put32(b, 4);
  put32(b, 6);
  put32(b, 3);
  put32(b, 10);
  for (int g = 0; g < 4; ++g)
    for (int k = 0; k < 6; ++k) b.push_back(static_cast<uint8_t>(g * 16 + k));
  if (table) {
    for (uint8_t byte : Bytes{0xFF, 0xE2, 0x82, 0xAC, 0xFF, 'x', 0xFE, 'y', 'z', 0xFF, 0xFF})
      b.push_back(byte);
  }
  return b;
}

TEST(Psf, VersionOneGlyphsComeThroughItsTable) {
  PsfFont font;
  std::string error;
  ASSERT_TRUE(parse_psf(psf1(), font, error)) << error;
  EXPECT_EQ(font.width, 8);
  EXPECT_EQ(font.height, 2);
  ASSERT_EQ(font.glyphs.size(), 256u);
  EXPECT_EQ(font.glyphs[7], (std::vector<uint8_t>{7, 248}));
  EXPECT_EQ(font.glyph_for('A'), 7);
  EXPECT_EQ(font.glyph_for('B'), 3);
  EXPECT_EQ(font.glyph_for(0x0391), 3);
  EXPECT_EQ(font.glyph_for('C'), -1) << "a table that lists no 'C' has none, whatever its position holds";
}

TEST(Psf, VersionTwoWithAndWithoutATable) {
  PsfFont font;
  std::string error;
  ASSERT_TRUE(parse_psf(psf2(true), font, error)) << error;
  EXPECT_EQ(font.width, 10);
  EXPECT_EQ(font.height, 3);
  EXPECT_EQ(font.bytes_per_row, 2);
  ASSERT_EQ(font.glyphs.size(), 4u);
  EXPECT_EQ(font.glyphs[2], (std::vector<uint8_t>{32, 33, 34, 35, 36, 37}));
  EXPECT_EQ(font.glyph_for('x'), 2);
  EXPECT_EQ(font.glyph_for(0x20AC), 1);
  EXPECT_EQ(font.glyph_for('y'), -1) << "'y' only starts a sequence";

  ASSERT_TRUE(parse_psf(psf2(false), font, error)) << error;
  EXPECT_EQ(font.glyph_for(3), 3) << "without a table a glyph stands at its code";
  EXPECT_EQ(font.glyph_for(4), -1);
}

TEST(Psf, RefusesWhatIsNotAWholeFont) {
  Bytes cut_glyphs = psf1();
  cut_glyphs.resize(300);
  Bytes cut_table = psf1();
  cut_table.resize(cut_table.size() - 3);
  Bytes broken_utf8 = psf2(true);
  broken_utf8[broken_utf8.size() - 10] = 0x80;
  Bytes wrong_size = psf2(false);
  wrong_size[20] = 5;
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"another format", {'P', 'K', 3, 4, 0, 0, 0, 0}},
      {"glyphs cut short", cut_glyphs},
      {"table cut short", cut_table},
      {"broken UTF-8 in the table", broken_utf8},
      {"glyph size not the rows'", wrong_size},
  };
  for (const auto& c : cases) {
    PsfFont font;
    std::string error;
    EXPECT_FALSE(parse_psf(c.bytes, font, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
