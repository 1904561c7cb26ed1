// The fast frame paths against the plain pixel-by-pixel loops they replace:
// every byte of the buffer must come out the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "demo/tunnel_scene.h"
#include "demo/turned_lookup.h"
#include "gfx/blit.h"
#include "gfx/work_buffer.h"
#include "platform/capture/png_writer.h"
#include "platform/capture/recorder.h"
#include "platform/machine/machine.h"
#include "platform/screen/dac.h"
#include "platform/screen/vga.h"
#include "tests/headless_devices.h"
#include "tests/scratch_dir.h"

namespace {

// The bytes depend only on the arguments, so two calls with the same seed give equal buffers. The
// tests use this to start the fast and the plain path from the same content.
std::unique_ptr<WorkBuffer> random_buffer(uint32_t seed, int zero_percent = 0) {
  std::mt19937 random(seed);
  auto buffer = std::make_unique<WorkBuffer>();
  for (uint8_t& byte : buffer->bytes) {
    byte = static_cast<uint8_t>(random());
    // The second number is drawn whatever zero_percent is, so the bytes that are not zeroed stay
    // the same for a given seed at any percentage.
    if (static_cast<int>(random() % 100) < zero_percent) byte = 0;
  }
  return buffer;
}

// The reference for draw_turned_lookup. It fills the lower half of the range and writes each
// colour a second time at the mirrored index, which turns the picture by half a circle.
void plain_turned_lookup(const WorkBuffer& rows, uint8_t row_offset, const WorkBuffer& columns,
                         uint8_t column_offset, const WorkBuffer& texture, WorkBuffer& screen) {
  // Index 31999 is paired with 32000 and index 1 with 63998, so bytes 0 and 63999 are never
  // written.
  for (int i = 31999; i >= 1; --i) {
    // The sum wraps within a byte: 250 with an offset of 10 gives row 4. Without the cast the
    // texture index below could run past 65535.
    const auto row = static_cast<uint8_t>(rows.bytes[i] + row_offset);
    const auto column = static_cast<uint8_t>(columns.bytes[i] + column_offset);
    const uint8_t colour = texture.bytes[row * 256 + column];
    screen.bytes[i] = colour;
    screen.bytes[63999 - i] = colour;
  }
}

// The reference for blit_transparent: source bytes of 0 leave the destination as it was, and rows
// lie 320 bytes apart on both sides.
void plain_blit(const WorkBuffer& source, WorkBuffer& destination, int dest_x, int dest_y, int src_x,
                int src_y, int width, int height) {
  for (int row = 0; row < height; ++row) {
    for (int k = 0; k < width; ++k) {
      // Each pixel's index wraps by itself at 65536. With src_x 200 and src_y 204 a row starts at
      // byte 65480, so its first 56 pixels come from the end of the buffer and the rest from byte
      // 0 on.
      const uint8_t value = source.bytes[(src_y * 320 + src_x + row * 320 + k) % 65536];
      if (value != 0) destination.bytes[(dest_y * 320 + dest_x + row * 320 + k) % 65536] = value;
    }
  }
}

TEST(FastPaths, TurnedLookupGivesThePlainLoopsBytes) {
  const auto rows = random_buffer(1);
  const auto columns = random_buffer(2);
  const auto texture = random_buffer(3);
  // The pairs cover no shift, shifts that wrap nearly every byte and a shift of half the range.
  const uint8_t offsets[][2] = {{0, 0}, {1, 255}, {255, 1}, {251, 10}, {128, 128}};
  for (const auto& offset : offsets) {
    // Both screens start with the same random bytes rather than zeros, so a stray write to a byte
    // the plain loop leaves alone also shows in the comparison.
    const auto fast = random_buffer(4);
    const auto plain = random_buffer(4);
    draw_turned_lookup(*rows, offset[0], *columns, offset[1], *texture, *fast);
    plain_turned_lookup(*rows, offset[0], *columns, offset[1], *texture, *plain);
    EXPECT_EQ(fast->bytes, plain->bytes) << int{offset[0]} << "," << int{offset[1]};
  }
}

// The screen is also the rows plane here. The plain loop reads each row byte before it overwrites
// it, and its mirrored writes land at 32000 and above, where no row byte is read. A fast path that
// writes a byte before using it as a row would differ.
TEST(FastPaths, TurnedLookupIntoItsOwnPlaneKeepsTheWriteOrder) {
  const auto columns = random_buffer(2);
  const auto texture = random_buffer(3);
  const auto fast = random_buffer(5);
  // The plain run needs its own copy, taken before the fast call changes the buffer.
  const auto plain = std::make_unique<WorkBuffer>(*fast);
  draw_turned_lookup(*fast, 7, *columns, 9, *texture, *fast);
  plain_turned_lookup(*plain, 7, *columns, 9, *texture, *plain);
  EXPECT_EQ(fast->bytes, plain->bytes);
}

TEST(FastPaths, TunnelAtOneClockGivesThePerPixelLoopsBytes) {
  const auto depth = random_buffer(6);
  const auto angle = random_buffer(7);
  const auto texture = random_buffer(8);
  // The values sit at the edges of a byte and of the 16-bit range, where wrapping sums are most
  // likely to differ.
  for (const uint16_t t : {0, 1, 255, 256, 40000, 65535}) {
    const auto fast = random_buffer(9);
    const auto plain = random_buffer(9);
    draw_tunnel_at(*depth, *angle, *texture, *fast, t);
    // draw_tunnel takes its clock as a callable. One that returns t every time holds the clock
    // still for the whole picture, the case draw_tunnel_at has to match.
    draw_tunnel(*depth, *angle, *texture, *plain, [t] { return t; });
    EXPECT_EQ(fast->bytes, plain->bytes) << t;
  }
}

struct BlitCase {
  const char* name;
  int dest_x, dest_y, src_x, src_y, width, height;
};

TEST(FastPaths, BlitGivesThePlainLoopsBytes) {
  // In the shaken case the last row starts at byte 69779, which wraps to 4243. The case 700 wide
  // checks that a row is not cut at 320 but runs on into the following ones.
  const BlitCase cases[] = {
      {"whole picture", 0, 0, 0, 0, 320, 200},
      {"shaken: the last rows wrap to the top", 19, 19, 0, 0, 320, 200},
      {"a row split by the end of the buffer", 300, 204, 0, 0, 100, 2},
      {"source rows past the end", 0, 0, 200, 204, 150, 3},
      {"overlay", 129, 79, 0, 0, 100, 100},
      {"rows wider than the screen", 5, 3, 7, 1, 700, 4},
      {"nothing", 10, 10, 0, 0, 0, 5},
  };
  // About 40 percent of the source is zero, so the blit meets many short runs of transparent and
  // solid bytes.
  const auto source = random_buffer(10, 40);
  for (const BlitCase& c : cases) {
    const auto fast = random_buffer(11);
    const auto plain = random_buffer(11);
    blit_transparent(*source, *fast, static_cast<uint16_t>(c.dest_x), static_cast<uint16_t>(c.dest_y),
                     static_cast<uint16_t>(c.src_x), static_cast<uint16_t>(c.src_y),
                     static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height));
    plain_blit(*source, *plain, c.dest_x, c.dest_y, c.src_x, c.src_y, c.width, c.height);
    EXPECT_EQ(fast->bytes, plain->bytes) << c.name;
  }
}

TEST(FastPaths, BlitWithinOneBufferKeepsTheByteOrder) {
  const auto fast = random_buffer(12, 40);
  const auto plain = std::make_unique<WorkBuffer>(*fast);
  // Source and destination overlap: bytes laid earlier are read again later.
  blit_transparent(*fast, *fast, 3, 1, 0, 0, 320, 50);
  // The destination lies 323 bytes after the source. Byte 0, if not zero, is laid at 323, read
  // from there in the next row and laid again at 646; copying as if from an untouched source would
  // give other bytes.
  plain_blit(*plain, *plain, 3, 1, 0, 0, 320, 50);
  EXPECT_EQ(fast->bytes, plain->bytes);
}

// A file that cannot be opened gives an empty vector, so a frame the recorder did not write fails
// the comparison with the expected file.
std::vector<char> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A refresh that shows what the last one showed reuses its file; any change
// of a shown pixel or of the DAC must be encoded afresh.
TEST(FastPaths, RecordedFramesAreWhatAFreshEncodingGives) {
  namespace fs = std::filesystem;
  Machine machine(headless_options());
  const ScratchDir scratch("bench_identity_recording");
  const fs::path dir = scratch / "recording";
  recorder_start(dir);
  *vga_screen = *random_buffer(13);
  // The steps build on each other: each changes the screen and DAC as the step before left them.
  struct Step {
    const char* change;
    void (*apply)();
  };
  // The repeated steps change nothing. The last one changes byte 64500, which is past the 64000
  // bytes of the picture, so the shown frame stays the same there too.
  const Step steps[] = {
      {"first", [] {}},
      {"repeated", [] {}},
      {"one DAC entry", [] { dac_write(5, 1, 2, 3); }},
      {"repeated after the DAC", [] {}},
      {"one pixel", [] { vga_screen->bytes[1000] ^= 1; }},
      {"beyond the picture only", [] { vga_screen->bytes[64500] ^= 1; }},
  };
  for (int k = 0; k < static_cast<int>(std::size(steps)); ++k) {
    steps[k].apply();
    // The step number serves as the refresh number and also names the frame, so step 3 is compared
    // with 000003.png.
    recorder_at_refresh(k, machine.vga().take_frame());
    const fs::path expected = dir / ("expected" + std::to_string(k) + ".png");
    std::string error;
    // The expected file is encoded from the live screen and DAC, so nothing may change them
    // between the recorder's refresh and this call.
    ASSERT_TRUE(write_indexed_png(expected, vga_screen, dac_table(), error)) << error;
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", k);
    EXPECT_EQ(file_bytes(dir / "frames" / name), file_bytes(expected)) << steps[k].change;
  }
  EXPECT_FALSE(recorder_close().has_value());
}

}  // namespace
