/*
 * Checks where single pixels land in a work buffer, how far whole-picture fills and copies reach,
 * and how the five work buffers come and go. The pixel cases are table rows run through one
 * parameterised test, each on a buffer of its own. The fill and copy test marks its targets with a
 * pattern first, so a write past the picture shows. The last test works on the shared graphics
 * state and resets it at both ends.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "gfx/graphics_state.h"
#include "gfx/screen.h"

namespace {

struct PixelCase {
  const char* name;
  uint16_t x;
  uint16_t y;
  uint16_t value;
  // The offset expected is (y * 320 + x) modulo 65,536: for (7, 199) that is 63,680 + 7 = 63,687.
  uint16_t offset;
  uint8_t stored;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class PutPixel : public testing::TestWithParam<PixelCase> {};

TEST_P(PutPixel, StoresLowByteAtWrappedOffset) {
  const PixelCase c = GetParam();
  WorkBuffer buffer;
  put_pixel(c.x, c.y, c.value, buffer);
  EXPECT_EQ(buffer[c.offset], c.stored);
  int written = 0;
  // Each stored value in the table is nonzero, so in a buffer that starts as zeros a second
  // nonzero byte betrays a stray write.
  for (uint8_t byte : buffer.bytes) written += byte != 0;
  EXPECT_EQ(written, 1);
}

INSTANTIATE_TEST_SUITE_P(Offsets, PutPixel,
                         testing::Values(PixelCase{"LastOfRowZero", 319, 0, 1, 319, 1},
                                         PixelCase{"PastARowRunsIntoTheNext", 320, 0, 2, 320, 2},
                                         PixelCase{"Past65536WrapsRound", 0, 205, 3, 64, 3},  // 65,600: 64
                                         PixelCase{"OnlyTheLowByte", 7, 199, 0x1FF, 63687, 0xFF},
                                         PixelCase{"LastOffset", 65535, 0, 4, 65535, 4}),
                         [](const testing::TestParamInfo<PixelCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(FillAndCopy, TouchOnlyThePicture) {
  WorkBuffer buffer;
  buffer.bytes.fill(0x5A);
  fill_buffer(buffer, 7);
  for (int offset = 0; offset < 65536; ++offset) {
    ASSERT_EQ(buffer.bytes[offset], offset < picture_bytes ? 7 : 0x5A) << offset;
  }

  WorkBuffer source;
  // As 7 is odd, the low byte takes 256 different values before it repeats, so a copy shifted by a
  // few bytes would not match.
  for (int offset = 0; offset < 65536; ++offset) source.bytes[offset] = static_cast<uint8_t>(offset * 7 + 1);
  WorkBuffer destination;
  destination.bytes.fill(0xC3);
  copy_buffer(source, destination);
  for (int offset = 0; offset < 65536; ++offset) {
    ASSERT_EQ(destination.bytes[offset], offset < picture_bytes ? source.bytes[offset] : 0xC3) << offset;
  }
}

TEST(WorkBuffers, AllocatedOneByOneAndDroppedByReset) {
  reset_graphics_state();
  EXPECT_EQ(graphics_state().buffer1, nullptr);
  allocate_buffer1();
  EXPECT_NE(graphics_state().buffer1, nullptr);
  EXPECT_EQ(graphics_state().buffer2, nullptr);
  allocate_buffer2();
  allocate_buffer3();
  allocate_buffer4();
  allocate_buffer5();
  WorkBuffer* const buffers[] = {&buffer1(), &buffer2(), &buffer3(), &buffer4(), &buffer5()};
  for (int i = 0; i < 5; ++i) {
    for (int j = i + 1; j < 5; ++j) EXPECT_NE(buffers[i], buffers[j]);
  }
  // A nonzero component, so that the reset can be seen to clear the palette as well as the
  // buffers.
  current_palette()[3].green = 9;
  reset_graphics_state();
  EXPECT_EQ(graphics_state().buffer5, nullptr);
  EXPECT_EQ(current_palette()[3].green, 0);
}

}  // namespace
