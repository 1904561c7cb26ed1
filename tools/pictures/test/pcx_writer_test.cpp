/*
 * Checks the PCX encoder by reading its output back with a small independent decoder. The first
 * test compares decoded pixels with the source picture for patterns that strain the run coding;
 * the second checks the marker and palette at the end of the file.
 */
#include "pcx_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Decodes the run-length data line by line, as a line-oriented reader does, and fails
// when a run crosses a line end.
std::vector<uint8_t> decode_lines(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> pixels;
  size_t i = 128;
  for (int y = 0; y < art::height; ++y) {
    size_t line_end = pixels.size() + art::width;
    while (pixels.size() < line_end) {
      // The checked access throws if the data runs out early, which fails the test instead of
      // reading past the buffer.
      const uint8_t b = file.at(i++);
      const int count = b >= 0xC0 ? b & 0x3F : 1;
      const uint8_t value = b >= 0xC0 ? file.at(i++) : b;
      EXPECT_LE(pixels.size() + count, line_end) << "run crosses the end of line " << y;
      pixels.insert(pixels.end(), count, value);
    }
  }
  // 769 bytes must remain: the marker and 256 entries of three bytes.
  EXPECT_EQ(i, file.size() - 769) << "data past the last line";
  return pixels;
}

struct Case {
  std::string name;
  std::function<uint8_t(int x, int y)> pixel;
};

TEST(PcxWriter, EncodedPixelsDecodeToThePicture) {
  // A line of one colour needs five runs of 63 and one of 5. In the second case neighbours always
  // differ, so each byte needs a run code of length 1 before it.
  const Case cases[] = {
      {"one colour: runs of 63 and a rest", [](int, int) { return uint8_t{0xC7}; }},
      {"single bytes that look like run codes", [](int x, int y) { return uint8_t(0xC0 + (x + y) % 64); }},
      {"single bytes below C0h", [](int x, int) { return uint8_t(x % 0xC0); }},
      {"runs meeting at line ends", [](int x, int y) { return uint8_t(x < 300 ? y : 0xFF); }},
      {"alternating pairs", [](int x, int) { return uint8_t((x / 2) % 2 ? 0xFE : 0x01); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    art::Picture picture;
    for (int y = 0; y < art::height; ++y)
      for (int x = 0; x < art::width; ++x) picture.at(x, y) = c.pixel(x, y);
    EXPECT_EQ(decode_lines(encode_pcx(picture)), picture.pixels);
  }
}

TEST(PcxWriter, PaletteFollowsItsMarkerAtTheEnd) {
  art::Picture picture;
  for (int k = 0; k < 256; ++k) picture.palette[k] = {uint8_t(k), uint8_t(255 - k), uint8_t(k * 7)};
  const auto file = encode_pcx(picture);
  // Stops here on a short file, since the unsigned subtractions below would wrap.
  ASSERT_GE(file.size(), 128u + 769u);
  EXPECT_EQ(file[file.size() - 769], 0x0C);
  for (int k = 0; k < 256; ++k) {
    const size_t at = file.size() - 768 + 3 * k;
    EXPECT_EQ(file[at], k);
    EXPECT_EQ(file[at + 1], 255 - k);
    EXPECT_EQ(file[at + 2], uint8_t(k * 7));
  }
}

}  // namespace
