/*
 * Tests blit_transparent, which copies a rectangle between work buffers of 320 bytes a row and
 * leaves the destination alone wherever the source byte is 0. Its numbers are destination x and y,
 * source x and y, then width and height. Positions turn into offsets y * 320 + x that wrap at
 * 65,536 on both sides. Most tests start from a destination filled with one marker value, so that
 * bytes written by mistake show up as clearly as missing ones.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "gfx/blit.h"

namespace {

// 238 lies outside the values 1 to 200 of the row-numbered picture, so the two cannot be confused.
constexpr uint8_t untouched = 0xEE;

// A 320x200 picture whose every pixel of row r holds r + 1.
WorkBuffer row_numbered_picture() {
  WorkBuffer picture;
  // Adding 1 keeps row 0 from being transparent. The values run from 1 to 200.
  for (int offset = 0; offset < picture_bytes; ++offset)
    picture.bytes[offset] = static_cast<uint8_t>(offset / 320 + 1);
  return picture;
}

WorkBuffer blank_destination() {
  WorkBuffer destination;
  destination.bytes.fill(untouched);
  return destination;
}

TEST(BlitTransparent, NothingDrawnForZeroHeightOrAnAllZeroSource) {
  const WorkBuffer picture = row_numbered_picture();
  WorkBuffer destination = blank_destination();
  blit_transparent(picture, destination, 5, 5, 0, 0, 100, 0);
  const WorkBuffer zeros;
  blit_transparent(zeros, destination, 0, 0, 0, 0, 320, 200);
  EXPECT_EQ(destination.bytes, blank_destination().bytes);
}

TEST(BlitTransparent, OnlyColourZeroIsTransparent) {
  WorkBuffer source;
  const uint8_t row[] = {0, 255, 0, 1, 128};
  for (int k = 0; k < 5; ++k) source.bytes[k] = row[k];
  WorkBuffer destination = blank_destination();
  blit_transparent(source, destination, 10, 0, 0, 0, 5, 1);
  const uint8_t expected[] = {untouched, 255, untouched, 1, 128};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(destination.bytes[10 + k], expected[k]) << k;
  // The bytes on either side of the five show that the copy kept to its width.
  EXPECT_EQ(destination.bytes[9], untouched);
  EXPECT_EQ(destination.bytes[15], untouched);
}

TEST(BlitTransparent, DestinationPositionComesFirstAndRowsRunOn) {
  WorkBuffer source;
  source.bytes[3 * 320 + 2] = 42;  // source pixel (2, 3)
  WorkBuffer destination = blank_destination();
  blit_transparent(source, destination, 50, 60, 2, 3, 1, 1);
  EXPECT_EQ(destination.bytes[60 * 320 + 50], 42);

  // At (1, 0) the last pixel of each source row opens the next destination row.
  const WorkBuffer picture = row_numbered_picture();
  destination = blank_destination();
  blit_transparent(picture, destination, 1, 0, 0, 0, 320, 200);
  EXPECT_EQ(destination.bytes[0], untouched);
  // Pixel 319 of row r lands at r * 320 + 1 + 319, which is column 0 of row r + 1. For row 199
  // that is offset 64,000, just past the visible picture.
  for (int r = 0; r < 199; ++r) EXPECT_EQ(destination.bytes[(r + 1) * 320], r + 1) << r;
  EXPECT_EQ(destination.bytes[picture_bytes], 200);
}

TEST(BlitTransparent, PictureAt19x19WrapsItsBottomToTheTop) {
  const WorkBuffer picture = row_numbered_picture();
  WorkBuffer destination = blank_destination();
  blit_transparent(picture, destination, 19, 19, 0, 0, 320, 200);
  // Row 185 passes offset 65,535: its last 83 bytes land at 0 to 82.
  EXPECT_EQ(destination.bytes[65535], 186);
  for (int offset = 0; offset <= 82; ++offset) ASSERT_EQ(destination.bytes[offset], 186) << offset;
  // Row 186 starts at 6,099 + 186 * 320 = 65,619, which wraps to 83. Row 199 starts at 69,779 and
  // so fills 4,243 to 4,562.
  EXPECT_EQ(destination.bytes[83], 187);
  EXPECT_EQ(destination.bytes[4243], 200);
  EXPECT_EQ(destination.bytes[4562], 200);
  EXPECT_EQ(destination.bytes[4563], untouched);
  // Rows 181 to 184 lie wholly in the hidden tail.
  EXPECT_EQ(destination.bytes[(19 + 181) * 320 + 19], 182);
  EXPECT_EQ(destination.bytes[(19 + 184) * 320 + 19 + 319], 185);
  // Row 0 starts at 6,099; what lies between is not drawn.
  EXPECT_EQ(destination.bytes[6098], untouched);
  EXPECT_EQ(destination.bytes[6099], 1);
}

TEST(BlitTransparent, SourcePositionWrapsToo) {
  WorkBuffer source;
  source.bytes[64] = 17;
  WorkBuffer destination = blank_destination();
  // Row 205 starts at 205 * 320 = 65,600, which wraps to 64.
  blit_transparent(source, destination, 0, 0, 0, 205, 1, 1);
  EXPECT_EQ(destination.bytes[0], 17);
}

}  // namespace
