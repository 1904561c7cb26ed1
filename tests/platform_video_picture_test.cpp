// The video's picture before the encoder: the screen scaled to the video's
// size, and its conversion to 4:2:0.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/capture/video_scale.h"
#include "platform/capture/video_yuv.h"

namespace {

struct Size {
  int width;
  int height;
};

// The presets, a native-size archive, odd multiples and sizes of other shapes.
const Size sizes[] = {{1280, 960}, {1440, 1080}, {2880, 2160}, {320, 200},
                      {1000, 750}, {642, 202},   {7680, 4320}};

void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }

class Scaler : public testing::TestWithParam<Size> {};

// Lines of source pixel 0, 1, ... in order, each of the `source` pixels getting
// floor or ceil of n / source, and the longer ones spread out: the first i
// source pixels cover within one of i * n / source.
void expect_even_pattern(const std::vector<int>& shown, int source) {
  const int n = static_cast<int>(shown.size());
  std::vector<int> count(source, 0);
  for (int i = 0; i < n; ++i) {
    ASSERT_GE(shown[i], 0);
    ASSERT_LT(shown[i], source);
    if (i > 0) {
      ASSERT_TRUE(shown[i] == shown[i - 1] || shown[i] == shown[i - 1] + 1) << "at " << i;
    }
    ++count[shown[i]];
  }
  int covered = 0;
  for (int s = 0; s < source; ++s) {
    EXPECT_TRUE(count[s] == n / source || count[s] == (n + source - 1) / source) << s << ": " << count[s];
    covered += count[s];
    EXPECT_LE(std::abs(covered * source - (s + 1) * n), source) << "after " << s;
  }
}

TEST_P(Scaler, GivesEveryRowAndColumnFloorOrCeilOfItsShareSpreadEvenly) {
  const Size size = GetParam();
  const VideoScaler scaler(size.width, size.height);
  ASSERT_EQ(scaler.width(), size.width);
  ASSERT_EQ(scaler.height(), size.height);
  std::vector<int> rows, columns;
  for (int y = 0; y < size.height; ++y) rows.push_back(scaler.source_row(y));
  for (int x = 0; x < size.width; ++x) columns.push_back(scaler.source_column(x));
  expect_even_pattern(rows, screen_height);
  expect_even_pattern(columns, screen_width);
}

TEST_P(Scaler, DrawsEachPixelAsItsSourcePixelAndSharesTheLinesOfOneRow) {
  const Size size = GetParam();
  VideoScaler scaler(size.width, size.height);
  WorkBuffer screen;
  std::mt19937 random(7);
  for (uint8_t& b : screen.bytes) b = static_cast<uint8_t>(random());
  ArgbPalette palette;
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = 0xff000000u | static_cast<uint32_t>(i * 0x010307);
  const auto lines = scaler.draw(screen, palette);
  ASSERT_EQ(static_cast<int>(lines.size()), size.height);
  for (int y = 0; y < size.height; ++y) {
    const int row = scaler.source_row(y);
    if (y > 0) {
      EXPECT_EQ(lines[y] == lines[y - 1], row == scaler.source_row(y - 1)) << y;
    }
    for (int x = 0; x < size.width; ++x) {
      const uint32_t expected = palette[screen.bytes[row * screen_width + scaler.source_column(x)]];
      if (lines[y][x] != expected) FAIL() << "pixel " << x << ", " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Scaler, testing::ValuesIn(sizes));

struct Planes {
  std::vector<uint8_t> y, cb, cr;
};

Planes convert(const std::vector<const uint32_t*>& lines, int width) {
  const int height = static_cast<int>(lines.size());
  Planes p{std::vector<uint8_t>(static_cast<size_t>(width) * height),
           std::vector<uint8_t>(static_cast<size_t>(width / 2) * (height / 2)),
           std::vector<uint8_t>(static_cast<size_t>(width / 2) * (height / 2))};
  argb_to_yuv420(lines, width,
                 Yuv420Planes{p.y.data(), p.cb.data(), p.cr.data(), width, width / 2, width / 2});
  return p;
}

struct ColourCase {
  uint32_t argb;
  int y, cb, cr;
};

// BT.601 at limited range: the values any decoder turns back into these colours.
const ColourCase colour_cases[] = {
    {0xff000000, 16, 128, 128}, {0xffffffff, 235, 128, 128}, {0xffff0000, 81, 90, 240},
    {0xff00ff00, 145, 54, 34},  {0xff0000ff, 41, 240, 110},  {0xff808080, 126, 128, 128},
    {0xffffff00, 210, 16, 146},
};

TEST(Yuv420, ConvertsColoursAsBt601AtLimitedRange) {
  for (const ColourCase& c : colour_cases) {
    const std::vector<uint32_t> row(4, c.argb);
    const Planes p = convert({row.data(), row.data()}, 4);
    EXPECT_EQ(p.y[0], c.y) << std::hex << c.argb;
    EXPECT_EQ(p.y[7], c.y) << std::hex << c.argb;
    EXPECT_EQ(p.cb[1], c.cb) << std::hex << c.argb;
    EXPECT_EQ(p.cr[1], c.cr) << std::hex << c.argb;
  }
}

TEST(Yuv420, TakesChromaAsTheMeanOfEachTwoByTwoBlock) {
  // Red beside blue over black beside black: a quarter of each.
  const std::vector<uint32_t> top{0xffff0000, 0xff0000ff}, bottom{0xff000000, 0xff000000};
  const Planes p = convert({top.data(), bottom.data()}, 2);
  EXPECT_EQ(p.y, (std::vector<uint8_t>{81, 41, 16, 16}));
  EXPECT_EQ(p.cb[0], 147);  // 128 + (112 - 37.797) / 4
  EXPECT_EQ(p.cr[0], 151);  // 128 + (112 - 18.214) / 4
}

// Lines that share a row are copied, not converted: the result is that of
// the same picture with every line its own row, whatever the pattern.
TEST(Yuv420, SharedLinesGiveWhatTheirCopiesGive) {
  constexpr int width = 16;
  std::mt19937 random(11);
  std::vector<std::vector<uint32_t>> rows(4, std::vector<uint32_t>(width));
  for (auto& row : rows)
    for (uint32_t& p : row) p = 0xff000000u | (random() & 0xffffff);
  const std::vector<int> pattern{0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 2, 2, 2, 3, 3, 3, 1, 2, 2, 2};
  std::vector<const uint32_t*> shared;
  std::vector<std::vector<uint32_t>> copies;
  for (const int r : pattern) {
    shared.push_back(rows[r].data());
    copies.push_back(rows[r]);
  }
  std::vector<const uint32_t*> separate;
  for (const auto& copy : copies) separate.push_back(copy.data());
  const Planes a = convert(shared, width), b = convert(separate, width);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.cb, b.cb);
  EXPECT_EQ(a.cr, b.cr);
}

}  // namespace
