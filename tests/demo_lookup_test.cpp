/*
 * Checks drawing through two lookup planes: a pixel takes its row from one plane and its column
 * from the other, adds a byte offset to each and reads the texel at row * 256 + column, which also
 * goes to the pixel turned about the centre, 63999 - p. The first tests pass local buffers
 * straight to the drawing function. The frame tests go through shared state instead: buffers 1 to
 * 3, the accumulator and the tick counter are set first, then one frame call updates the
 * accumulator and draws. The last tests fill the two planes from a file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/demo_state.h"
#include "demo/sky_scene.h"
#include "demo/sway_scene.h"
#include "demo/turned_lookup.h"
#include "gfx/graphics_state.h"
#include "platform/files/files.h"
#include "platform/machine/options.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"
#include "tests/headless_devices.h"
#include "tests/scratch_dir.h"

namespace {

constexpr uint8_t untouched = 0xEE;

TEST(TurnedLookup, LowerHalfIsTheUpperTurnedAndTheCornersStayUnwritten) {
  WorkBuffer rows;
  WorkBuffer columns;
  WorkBuffer texture;
  WorkBuffer screen;
  screen.bytes.fill(untouched);
  // The row plane runs through all rows, 0 to 31999 / 125 = 255, while the column, cut to a byte,
  // repeats after 256 pixels.
  for (int i = 0; i < 32000; ++i) {
    rows.bytes[i] = static_cast<uint8_t>(i / 125);
    columns.bytes[i] = static_cast<uint8_t>(i * 3);
  }
  // A period of 253 rather than 256 makes neighbouring rows differ: texel 0 holds 0 but texel 256
  // holds 3, so a wrong row shows up.
  for (int i = 0; i < 65536; ++i) texture.bytes[i] = static_cast<uint8_t>(i % 253);
  draw_turned_lookup(rows, 0, columns, 0, texture, screen);
  // Pixel 0 looks up texel 0, which holds 0, so finding the fill value here proves the pixel was
  // skipped.
  EXPECT_EQ(screen.bytes[0], untouched);
  EXPECT_EQ(screen.bytes[63999], untouched);
  EXPECT_EQ(screen.bytes[64000], untouched);
  // Pixel 1 pairs with 63998 and 31999 with 32000, so the two checks together cover everything
  // between the corners.
  for (int i = 1; i < 32000; ++i) {
    ASSERT_EQ(screen.bytes[i], texture.bytes[rows.bytes[i] * 256 + columns.bytes[i]]) << i;
    ASSERT_EQ(screen.bytes[63999 - i], screen.bytes[i]) << i;
  }
}

struct OffsetCase {
  uint8_t row_plane;
  uint8_t row_offset;
  uint8_t column_plane;
  uint8_t column_offset;
  uint16_t texel;
};

// A carry out of the column must not reach the row: 250 + 10 in row 0 reads texel 4, not texel
// 260.
TEST(TurnedLookup, OffsetsWrapEachAxisOnItsOwn) {
  const OffsetCase cases[] = {
      {0, 0, 250, 10, 4},         // column 260 wraps to 4, the row stays
      {0, 251, 0, 0, 251 * 256},  // row offset of an accumulator of -1
      {200, 100, 100, 200, 44 * 256 + 44},
  };
  for (const OffsetCase& c : cases) {
    WorkBuffer rows;
    WorkBuffer columns;
    WorkBuffer texture;
    WorkBuffer screen;
    rows.bytes[777] = c.row_plane;
    columns.bytes[777] = c.column_plane;
    texture.bytes[c.texel] = 99;
    draw_turned_lookup(rows, c.row_offset, columns, c.column_offset, texture, screen);
    EXPECT_EQ(screen.bytes[777], 99) << c.texel;
    EXPECT_EQ(screen.bytes[63999 - 777], 99) << c.texel;
  }
}

class SceneFrames : public testing::Test {
 protected:
  // The machine whose screen, DAC and clock the show uses.
  const Machine machine_{headless_options()};
  // State is reset before the buffers are allocated, so no test starts from the accumulator or
  // depth step of an earlier one.
  void SetUp() override {
    options().headless = true;
    reset_graphics_state();
    reset_demo_state();
    allocate_buffer1();
    allocate_buffer2();
    allocate_buffer3();
    vga_screen->bytes.fill(0);
  }
};

struct SampleCase {
  uint32_t ticks;
  int32_t accumulator_before;
  int32_t accumulator_after;
};

TEST_F(SceneFrames, SwayAddsTheSineOfTheClockOverThree) {
  const SampleCase cases[] = {
      {0, 0, 0},
      {3, 0, 8},                     // sin(1) x 10 = 8.41
      {0xFFFFFFFD, 0, -8},           // the count is taken as signed: t = -3
      {3, 2147483647, -2147483641},  // two's-complement wrap
      {1, 40, 43},                   // sin(1/3) x 10 = 3.27
  };
  for (const SampleCase& c : cases) {
    // Only the accumulator and clock are set anew for a case; the depth step carries over, growing
    // by 5 a frame to 25 after the five cases.
    demo_state().wave_accumulator = c.accumulator_before;
    tick_counter.store(c.ticks);
    sway_frame();
    EXPECT_EQ(demo_state().wave_accumulator, c.accumulator_after) << c.ticks;
  }
  EXPECT_EQ(demo_state().depth_step, static_cast<uint8_t>(5 * std::size(cases)));
}

// The sine term is rounded to the nearest integer, not cut: 16.96 adds 17. Unlike a sway frame, a
// sky frame leaves the depth step alone.
TEST_F(SceneFrames, SkyAddsTheSineOfTheClockOverTwo) {
  const SampleCase cases[] = {
      {0, 0, 0},
      {3, 0, 17},            // sin(1.5) x 17 = 16.96
      {0xFFFFFFFD, 0, -17},  // t = -3
      {1, -100, -92},        // sin(0.5) x 17 = 8.15
  };
  for (const SampleCase& c : cases) {
    demo_state().wave_accumulator = c.accumulator_before;
    tick_counter.store(c.ticks);
    sky_frame();
    EXPECT_EQ(demo_state().wave_accumulator, c.accumulator_after) << c.ticks;
  }
  EXPECT_EQ(demo_state().depth_step, 0);
}

TEST_F(SceneFrames, SwayFirstFrameSlidesTenColumnsAndAccumulatorTurnsTheRows) {
  // At tick 0 the sine adds nothing, so the accumulator holds exactly what the test puts there for
  // both frames.
  tick_counter.store(0);
  buffer1().bytes[500] = 250;  // depth: column 250 + 10 wraps to 4
  buffer2().bytes[500] = 0;
  buffer3().bytes[4] = 31;
  sway_frame();
  EXPECT_EQ(demo_state().depth_step, 5);
  EXPECT_EQ(vga_screen->bytes[500], 31);

  // The second frame: column offset 20; an accumulator of -1 turns the rows by 251.
  demo_state().wave_accumulator = -1;
  // Column 250 + 20 = 270 wraps to 14, and row 0 + 251 needs no wrap.
  buffer3().bytes[251 * 256 + 14] = 32;
  sway_frame();
  EXPECT_EQ(vga_screen->bytes[500], 32);
  EXPECT_EQ(vga_screen->bytes[63999 - 500], 32);
  EXPECT_EQ(vga_screen->bytes[0], 0);
  EXPECT_EQ(vga_screen->bytes[63999], 0);
}

TEST_F(SceneFrames, SkyShiftsBothAxesByTheAccumulatorsLowByte) {
  tick_counter.store(0);
  demo_state().wave_accumulator = 300;  // low byte 44
  buffer2().bytes[900] = 10;            // row plane
  buffer1().bytes[900] = 220;           // column plane: 264 wraps to 8
  // Row 10 + 44 = 54 and column 220 + 44 = 264, which wraps to 8.
  buffer3().bytes[54 * 256 + 8] = 61;
  sky_frame();
  EXPECT_EQ(vga_screen->bytes[900], 61);
  EXPECT_EQ(vga_screen->bytes[63999 - 900], 61);
}

// "porno.kul" in a data directory of its own.
class SkyPlanes : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = scratch_.path();
    set_data_directory(directory_);
    reset_graphics_state();
    allocate_buffer1();
    allocate_buffer2();
    buffer1().bytes.fill(0x11);
    buffer2().bytes.fill(0x22);
  }
  // The data directory is global, so it is put back to empty for the tests that follow.
  void TearDown() override { set_data_directory({}); }
  // A file whose byte k holds k mod 251 + 1.
  void write_planes(size_t length) {
    std::vector<char> bytes(length);
    for (size_t k = 0; k < length; ++k) bytes[k] = static_cast<char>(file_byte(k));
    // The stream is a temporary, closed at the end of this statement, so the whole file is on hand
    // before the planes are loaded.
    std::ofstream(directory_ / "porno.kul", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(length));
  }
  // 64000 is no multiple of 251, so the planes start differently, with 1 and 247, and swapping
  // them would be noticed.
  static uint8_t file_byte(size_t k) { return static_cast<uint8_t>(k % 251 + 1); }

  ScratchDir scratch_{"demo_sky"};
  std::filesystem::path directory_;
};

struct PlaneCase {
  const char* name;
  long length;  // -1: no file
};

// Bytes the file does not supply keep their fill: 96000 bytes give the whole row plane and the
// first 32000 columns.
TEST_F(SkyPlanes, AsMuchAsTheFileHoldsRowPlaneFirst) {
  const PlaneCase cases[] = {{"missing", -1},           {"short", 100},
                             {"row plane only", 64000}, {"half the columns", 96000},
                             {"exact", 128000},         {"long", 128500}};
  for (const PlaneCase& c : cases) {
    SCOPED_TRACE(c.name);
    buffer1().bytes.fill(0x11);
    buffer2().bytes.fill(0x22);
    // Removing the file first keeps the cases independent of their order; it is no error if there
    // is none.
    std::filesystem::remove(directory_ / "porno.kul");
    if (c.length >= 0) write_planes(static_cast<size_t>(c.length));
    load_sky_planes();
    const long length = c.length < 0 ? 0 : c.length;
    for (long k = 0; k < 64000; ++k) {
      ASSERT_EQ(buffer2().bytes[k], k < length ? file_byte(k) : 0x22) << k;
      ASSERT_EQ(buffer1().bytes[k], k + 64000 < length ? file_byte(k + 64000) : 0x11) << k;
    }
    // The 500 surplus bytes of the longest file must not spill into the buffers' tails.
    for (int k = 64000; k < 65536; ++k) {
      ASSERT_EQ(buffer2().bytes[k], 0x22) << k;
      ASSERT_EQ(buffer1().bytes[k], 0x11) << k;
    }
  }
}

}  // namespace
