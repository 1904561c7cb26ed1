#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/screen/crt_scaler.h"
#include "platform/screen/window/window_scaler.h"

namespace {

constexpr uint32_t black = 0xFF000000u;
constexpr uint32_t untouched = 0xDEADBEEFu;
constexpr int padding = 3;

// A frame with some padding after each row, drawn by the CRT scaler from a
// 320 x 200 picture placed as the window places it.
struct Frame {
  int width = 0;
  int height = 0;
  PictureArea area;
  bool scan_lines = false;
  std::vector<uint32_t> pixels;

  Frame(int w, int h, bool square_pixels, const std::vector<uint32_t>& picture)
      : width(w), height(h), area(picture_area(w, h, square_pixels, false)) {
    pixels.assign(std::size_t(stride()) * h, untouched);
    CrtScaler scaler(w, h, area.x, area.y, area.width, area.height);
    scan_lines = scaler.scan_lines();
    scaler.draw(picture.data(), black, pixels.data(), stride() * 4);
  }
  int stride() const { return width + padding; }
  uint32_t at(int x, int y) const { return pixels[std::size_t(y) * stride() + x]; }
  // Frame row y of the picture, from its left edge.
  uint32_t in_picture(int x, int y) const { return at(area.x + x, area.y + y); }
};

int channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

std::vector<uint32_t> filled(uint32_t colour) { return std::vector<uint32_t>(picture_bytes, colour); }

TEST(CrtFits, FromThreeTimesThePictureInBothDirections) {
  EXPECT_TRUE(crt_fits(960, 600));
  EXPECT_TRUE(crt_fits(960, 720));
  EXPECT_TRUE(crt_fits(2880, 2160));
  EXPECT_FALSE(crt_fits(959, 720));
  EXPECT_FALSE(crt_fits(1280, 599));
  EXPECT_FALSE(crt_fits(640, 480));
}

struct FallbackCase {
  std::string name;
  int width;
  int height;
  bool square_pixels;
  bool integer_scale;
};

// Cases print by name.
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class CrtFallback : public testing::TestWithParam<FallbackCase> {};

// Below three times the picture the frame is exactly the plain scaler's,
// bars, cut and padding included.
TEST_P(CrtFallback, BelowThreeTimesIsThePlainScaler) {
  const FallbackCase& c = GetParam();
  WorkBuffer screen;
  for (int i = 0; i < picture_bytes; ++i) screen.bytes[i] = static_cast<uint8_t>(i % 251 + i / 320);
  std::array<uint32_t, 256> colour{};
  for (int i = 0; i < 256; ++i) colour[i] = 0x10000000u | uint32_t(i) * 0x010203u;
  std::vector<uint32_t> picture(picture_bytes);
  for (int i = 0; i < picture_bytes; ++i) picture[i] = colour[screen.bytes[i]];
  const int stride = c.width + padding;

  std::vector<uint32_t> plain(std::size_t(stride) * c.height, untouched);
  const WindowScaler window(c.width, c.height, c.square_pixels, c.integer_scale);
  window.draw(screen, colour, black, plain.data(), stride * 4);

  std::vector<uint32_t> crt(plain.size(), untouched);
  const PictureArea& a = window.area();
  CrtScaler scaler(c.width, c.height, a.x, a.y, a.width, a.height);
  EXPECT_FALSE(scaler.scan_lines());
  scaler.draw(picture.data(), black, crt.data(), stride * 4);
  EXPECT_TRUE(crt == plain);
}

INSTANTIATE_TEST_SUITE_P(Windows, CrtFallback,
                         testing::Values(FallbackCase{"MonitorShapeAtScaleOne", 320, 240, false, false},
                                         FallbackCase{"MonitorShapeAtScaleTwo", 640, 480, false, false},
                                         FallbackCase{"JustBelowThreeTimes", 959, 719, false, false},
                                         FallbackCase{"SquarePixelsJustBelow", 1200, 599, true, false},
                                         FallbackCase{"WideWithBars", 1280, 700, false, false},
                                         FallbackCase{"WholeMultipleCut", 200, 150, false, true}),
                         [](const auto& info) { return info.param.name; });

struct SizeCase {
  std::string name;
  int width;
  int height;
  bool square_pixels;
  int peaks;  // 400, but for fewer than two frame rows a scan line
};

// Cases print by name.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class CrtUniform : public testing::TestWithParam<SizeCase> {};

// One colour all over: every row of the picture is that colour with its
// three channels dimmed alike and its top byte kept, black around it; the
// rows brighten and darken once for each of the 400 scan lines where there
// are at least two frame rows a scan line. With 1.8 (three times 320 x 240)
// one gap in five falls on the edge between two rows and shows in neither.
TEST_P(CrtUniform, DimsWholeRowsOncePerScanLine) {
  const SizeCase& c = GetParam();
  const uint32_t colour = 0xABFF8040u;
  const Frame f(c.width, c.height, c.square_pixels, filled(colour));
  ASSERT_TRUE(f.scan_lines);
  int wrong = 0;
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.stride(); ++x) {
      const bool inside =
          x >= f.area.x && x < f.area.x + f.area.width && y >= f.area.y && y < f.area.y + f.area.height;
      const uint32_t expected = x >= f.width ? untouched : inside ? f.at(f.area.x, y) : black;
      if (f.at(x, y) != expected && ++wrong <= 5) ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(wrong, 0);

  std::vector<int> brightness;
  for (int y = 0; y < f.area.height; ++y) {
    const uint32_t p = f.in_picture(0, y);
    ASSERT_EQ(p & 0xFF000000u, 0xAB000000u) << "row " << y;
    const int weight = channel(p, 16);  // the red channel is full: the row's brightness
    ASSERT_GT(weight, 0) << "row " << y;
    // The weight applied to 0x80 and 0x40, rounded down.
    EXPECT_NEAR(channel(p, 8), 0x80 * (weight + 1) / 256, 1) << "row " << y;
    EXPECT_NEAR(channel(p, 0), 0x40 * (weight + 1) / 256, 1) << "row " << y;
    brightness.push_back(weight);
  }
  // Peaks (a run of equal rows counting once) are the scan lines' middles.
  int peaks = 0;
  for (int y = 0; y < f.area.height;) {
    int end = y;
    while (end + 1 < f.area.height && brightness[end + 1] == brightness[y]) ++end;
    const bool above = y == 0 || brightness[y - 1] < brightness[y];
    const bool below = end + 1 == f.area.height || brightness[end + 1] < brightness[y];
    peaks += above && below;
    y = end + 1;
  }
  EXPECT_EQ(peaks, c.peaks);
  const auto [darkest, brightest] = std::minmax_element(brightness.begin(), brightness.end());
  EXPECT_LT(*darkest, *brightest * 3 / 4) << "the lines between the scan lines are dark";
}

INSTANTIATE_TEST_SUITE_P(Frames, CrtUniform,
                         testing::Values(SizeCase{"ThreeTimes", 960, 720, false, 321},
                                         SizeCase{"TheVideosFrame", 1280, 960, false, 400},
                                         SizeCase{"ThreeRowsAScanLine", 1600, 1200, false, 400},
                                         SizeCase{"NineTimes", 2880, 2160, false, 400},
                                         SizeCase{"FullscreenWithBars", 1920, 1080, false, 400},
                                         SizeCase{"SquarePixelsWithBarsAbove", 1600, 1200, true, 400}),
                         [](const auto& info) { return info.param.name; });

// Source rows alternately red and blue, at sizes where rows lie wholly in a
// scan line's bright middle: the rows at the exact colours come in runs, one
// per scan line, two of each source row's colour in turn.
TEST(CrtScanLines, EachSourceRowIsScannedTwiceAtItsExactColour) {
  const uint32_t red = 0xFFFF0000u;
  const uint32_t blue = 0xFF0000FFu;
  std::vector<uint32_t> picture(picture_bytes);
  for (int i = 0; i < picture_bytes; ++i) picture[i] = (i / screen_width) % 2 == 0 ? red : blue;
  for (const auto& [width, height] : {std::pair{1600, 1200}, std::pair{2880, 2160}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Frame f(width, height, false, picture);
    std::vector<uint32_t> runs;
    bool in_run = false;
    for (int y = 0; y < f.area.height; ++y) {
      const uint32_t p = f.in_picture(0, y);
      const bool exact = p == red || p == blue;
      if (exact && !in_run) runs.push_back(p);
      in_run = exact;
    }
    ASSERT_EQ(runs.size(), 400u);
    for (std::size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k], (k / 2) % 2 == 0 ? red : blue) << k;
  }
}

// A white column on black: along a scan line's middle the white keeps its
// colour and bleeds into the black beside it, most at the edge, fading to
// none within half a source pixel; the rest stays black.
TEST(CrtGlow, BrightPixelsBleedIntoDarkNeighbours) {
  const uint32_t white = 0xFFFFFFFFu;
  std::vector<uint32_t> picture = filled(black);
  for (int y = 0; y < screen_height; ++y) picture[y * screen_width + 160] = white;
  const Frame f(1600, 1200, false, picture);  // five columns a source pixel, three rows a scan line
  const int y = 1;                            // the middle of the first scan line
  for (int x = 0; x < 5; ++x) EXPECT_EQ(f.in_picture(160 * 5 + x, y), white) << x;
  // Columns into the right neighbour, and mirrored into the left one.
  std::vector<int> right, left;
  for (int x = 0; x < 5; ++x) {
    right.push_back(channel(f.in_picture(161 * 5 + x, y), 0));
    left.push_back(channel(f.in_picture(159 * 5 + 4 - x, y), 0));
  }
  EXPECT_EQ(right, left);
  EXPECT_GT(right[0], right[1]);
  EXPECT_GT(right[1], 0);
  EXPECT_EQ(right[2] + right[3] + right[4], 0);
  EXPECT_LT(right[0], 255 / 2) << "a slight glow";
  for (int x = 0; x < 158 * 5; ++x) ASSERT_EQ(f.in_picture(x, y), black) << x;
  for (int x = 162 * 5; x < 1600; ++x) ASSERT_EQ(f.in_picture(x, y), black) << x;
  // The colour's own channels bleed: each by the same share.
  const uint32_t p = f.in_picture(161 * 5, y);
  EXPECT_EQ(channel(p, 16), channel(p, 0));
  EXPECT_EQ(channel(p, 8), channel(p, 0));
}

// A darker pixel among bright ones takes the glow; the bright ones keep their colour.
TEST(CrtGlow, DarkPixelsDoNotDimBrightOnes) {
  const uint32_t yellow = 0xFFFFFF00u;
  const uint32_t red = 0xFFC00000u;
  std::vector<uint32_t> picture = filled(yellow);
  for (int y = 0; y < screen_height; ++y) picture[y * screen_width + 100] = red;
  const Frame f(1600, 1200, false, picture);
  const int y = 4;  // the middle of the second scan line
  for (int x = 0; x < 1600; ++x) {
    if (x / 5 == 100) continue;
    ASSERT_EQ(f.in_picture(x, y), yellow) << x;
  }
  // At the edges red and green rise towards yellow's, blue stays none.
  const uint32_t edge = f.in_picture(500, y);
  const uint32_t middle = f.in_picture(502, y);
  EXPECT_EQ(middle, red);
  EXPECT_GT(channel(edge, 16), 0xC0);
  EXPECT_GT(channel(edge, 8), 0);
  EXPECT_EQ(channel(edge, 0), 0);
}

TEST(CrtScaler, AnEmptyFrameWritesNothing) {
  std::vector<uint32_t> picture = filled(black);
  uint32_t pixel = untouched;
  CrtScaler(0, 0, 0, 0, 0, 0).draw(picture.data(), black, &pixel, 4);
  EXPECT_EQ(pixel, untouched);
}

}  // namespace
