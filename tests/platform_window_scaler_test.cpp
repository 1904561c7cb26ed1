/*
 * Checks how the 320 by 200 screen is placed and scaled in a window of a given size. One table
 * pins the picture's rectangle to literal numbers, and another draws a whole window and compares
 * its pixels with a separate floating-point calculation. That calculation takes its rectangle from
 * picture_area, so an error in the rectangle itself shows up only in the first table. Two single
 * cases cover the exact repeat pattern of rows and columns and a window of no size.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/screen/window/window_scaler.h"

namespace {

struct AreaCase {
  std::string name;
  int width;
  int height;
  // True keeps the 320:200 shape; false stretches the picture to 4:3, so 960 columns go with 720
  // rows instead of 600.
  bool square_pixels;
  // Limits the scale to whole multiples of the shape, at least one: 1280 by 800 holds 320 by 240
  // four times across but three times down, giving 960 by 720.
  bool integer_scale;
  // In the order x, y, width, height. x and y turn negative when the picture is larger than the
  // window: (200 - 320) / 2 = -60.
  PictureArea expected;
};

// Cases print by name.
void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

class Area : public testing::TestWithParam<AreaCase> {};

TEST_P(Area, FitsTheShapeCentredInTheWindow) {
  const AreaCase& c = GetParam();
  const PictureArea a = picture_area(c.width, c.height, c.square_pixels, c.integer_scale);
  EXPECT_EQ(a.x, c.expected.x);
  EXPECT_EQ(a.y, c.expected.y);
  EXPECT_EQ(a.width, c.expected.width);
  EXPECT_EQ(a.height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Area,
    testing::Values(AreaCase{"MonitorShapeAtScaleThree", 960, 720, false, false, {0, 0, 960, 720}},
                    AreaCase{"SquarePixelsAtScaleThree", 960, 600, true, false, {0, 0, 960, 600}},
                    AreaCase{"WideScreenBarsLeftAndRight", 1280, 800, false, false, {107, 0, 1066, 800}},
                    AreaCase{"TallWindowBarsAboveAndBelow", 1280, 1024, false, false, {0, 32, 1280, 960}},
                    AreaCase{"SquarePixelsInA4To3Window", 960, 720, true, false, {0, 60, 960, 600}},
                    AreaCase{"WholeMultipleLimitedByTheWidth", 1000, 800, false, true, {20, 40, 960, 720}},
                    AreaCase{"WholeMultipleLimitedByTheHeight", 1280, 800, false, true, {160, 40, 960, 720}},
                    AreaCase{"WholeMultipleNeverBelowOneAndCut", 200, 150, false, true, {-60, -45, 320, 240}},
                    AreaCase{"SmallerThanTheScreen", 160, 100, true, false, {0, 0, 160, 100}}),
    [](const auto& info) { return info.param.name; });

// The 200 rows over 720: 18 window rows for every 5 screen rows, as 4, 3, 4, 3, 4.
TEST(WindowScalerRows, FourToThreeAtScaleThreeRepeatsRowsFourAndThreeTimes) {
  const WindowScaler scaler(960, 720, false, false);
  std::vector<int> repeats(screen_height, 0);
  int previous = 0;
  for (int y = 0; y < 720; ++y) {
    const int source = scaler.source_row(y);
    // With previous starting at 0, this also rejects a negative row, so both assertions stop the
    // test before a bad index reaches repeats.
    ASSERT_GE(source, previous) << "window row " << y;
    ASSERT_LT(source, screen_height);
    ++repeats[source];
    previous = source;
  }
  // One screen row covers 3.6 window rows and the centre decides: window row 3 gives 3.5 / 3.6,
  // still row 0, while 4 gives 4.5 / 3.6, row 1.
  const int pattern[5] = {4, 3, 4, 3, 4};
  for (int r = 0; r < screen_height; ++r) EXPECT_EQ(repeats[r], pattern[r % 5]) << "screen row " << r;
  for (int x = 0; x < 960; ++x) ASSERT_EQ(scaler.source_column(x), x / 3) << "window column " << x;
}

struct DrawCase {
  std::string name;
  int width;
  int height;
  bool square_pixels;
  bool integer_scale;
};

// Cases print by name.
void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class Draw : public testing::TestWithParam<DrawCase> {};

constexpr uint32_t black = 0xFF000000u;
// Differs from black and from every palette entry below, so a pixel never written can't pass for a
// drawn one.
constexpr uint32_t untouched = 0xDEADBEEFu;

// Every window pixel shows the screen pixel under its centre, through the
// colours; outside the picture it is black; the padding after each row stays.
TEST_P(Draw, ShowsTheScreenPixelUnderEachWindowPixelsCentre) {
  const DrawCase& c = GetParam();
  WorkBuffer screen;
  // Adjacent pixels always differ, across and down, so a source position off by one shows as a
  // wrong colour.
  for (int i = 0; i < picture_bytes; ++i) screen.bytes[i] = static_cast<uint8_t>(i % 251 + i / 320);
  // Past the 64,000 bytes nothing is shown.
  std::memset(screen.bytes.data() + picture_bytes, 0xAB, screen.bytes.size() - picture_bytes);
  std::array<uint32_t, 256> colour{};
  // The 256 entries are distinct, and their top byte is 0x10 or 0x11, never that of black or
  // untouched.
  for (int i = 0; i < 256; ++i) colour[i] = 0x10000000u | uint32_t(i) * 0x010203u;
  const int padding = 3;
  const int stride = c.width + padding;
  std::vector<uint32_t> pixels(std::size_t(stride) * c.height, untouched);

  const WindowScaler scaler(c.width, c.height, c.square_pixels, c.integer_scale);
  // The stride is counted in pixels here but passed in bytes: 963 pixels are 3852 bytes.
  scaler.draw(screen, colour, black, pixels.data(), stride * 4);

  const PictureArea a = picture_area(c.width, c.height, c.square_pixels, c.integer_scale);
  int wrong = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < stride; ++x) {
      uint32_t expected = untouched;
      if (x < c.width) {
        const bool inside = x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
        // Outside the picture sx and sy can fall out of range; they index the screen only when
        // inside is true.
        const int sx = static_cast<int>(std::floor((x - a.x + 0.5) * screen_width / a.width));
        const int sy = static_cast<int>(std::floor((y - a.y + 0.5) * screen_height / a.height));
        expected = inside ? colour[screen.bytes[sy * screen_width + sx]] : black;
      }
      // Counts every wrong pixel but reports just the first five.
      if (pixels[std::size_t(y) * stride + x] != expected && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, Draw,
                         testing::Values(DrawCase{"MonitorShapeAtScaleThree", 960, 720, false, false},
                                         DrawCase{"SquarePixelsOneToOne", 320, 200, true, false},
                                         DrawCase{"MonitorShapeAtScaleOne", 320, 240, false, false},
                                         DrawCase{"FullscreenWithBars", 1280, 800, false, false},
                                         DrawCase{"BarsAboveAndBelow", 700, 700, true, false},
                                         DrawCase{"WholeMultipleWithBarsAllRound", 1000, 800, false, true},
                                         DrawCase{"WholeMultipleCutBySmallWindow", 200, 150, false, true},
                                         DrawCase{"SmallerThanTheScreen", 100, 80, false, false}),
                         [](const auto& info) { return info.param.name; });

TEST(WindowScalerDraw, AnEmptyWindowWritesNothing) {
  WorkBuffer screen;
  std::array<uint32_t, 256> colour{};
  uint32_t pixel = untouched;
  WindowScaler(0, 0, false, false).draw(screen, colour, black, &pixel, 4);
  EXPECT_EQ(pixel, untouched);
}

}  // namespace
