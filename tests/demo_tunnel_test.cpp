#include <gtest/gtest.h>

#include <cstdint>

#include "demo/demo_state.h"
#include "demo/tunnel_scene.h"
#include "gfx/graphics_state.h"
#include "platform/machine/options.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"
#include "tests/headless_devices.h"

namespace {

constexpr uint8_t untouched = 0xEE;

struct Tables {
  WorkBuffer depth;
  WorkBuffer angle;
  WorkBuffer texture;
  WorkBuffer frame;
  Tables() { frame.bytes.fill(untouched); }
};

struct LookupCase {
  uint8_t angle;
  uint8_t depth;
  uint16_t t;
  uint16_t texel;
};

TEST(DrawTunnel, IndexSumsOverAllSixteenBits) {
  const LookupCase cases[] = {
      {3, 250, 10, 1028},      // the carry out of the column moves one texel row down
      {0, 0, 65535, 65535},    // the last byte of the texture
      {255, 255, 2, 1},        // past the end wraps to the first row
      {7, 9, 0, 7 * 256 + 9},  // angle is the row, depth the column
  };
  for (const LookupCase& c : cases) {
    Tables tables;
    tables.angle.bytes[100] = c.angle;
    tables.depth.bytes[100] = c.depth;
    tables.texture.bytes[c.texel] = 77;
    draw_tunnel(tables.depth, tables.angle, tables.texture, tables.frame, [&] { return c.t; });
    EXPECT_EQ(tables.frame.bytes[100], 77) << c.texel;
    EXPECT_EQ(tables.frame.bytes[64000 - 100], 77) << c.texel;
  }
}

TEST(DrawTunnel, LowerHalfIsTheUpperTurnedAt64000MinusP) {
  Tables tables;
  for (int i = 0; i < 65536; ++i) tables.texture.bytes[i] = static_cast<uint8_t>(i % 251 + 1);
  for (int p = 0; p < 32000; ++p) {
    tables.depth.bytes[p] = static_cast<uint8_t>(p);
    tables.angle.bytes[p] = static_cast<uint8_t>(p / 7);
  }
  draw_tunnel(tables.depth, tables.angle, tables.texture, tables.frame, [] { return uint16_t{0}; });
  EXPECT_EQ(tables.frame.bytes[0], tables.texture.bytes[0]);
  EXPECT_EQ(tables.frame.bytes[64000], tables.texture.bytes[0]);
  EXPECT_EQ(tables.frame.bytes[31999], tables.frame.bytes[32001]);
  EXPECT_EQ(tables.frame.bytes[32000], untouched);  // column 0, row 100 is never drawn
  for (int p = 1; p < 32000; ++p) ASSERT_EQ(tables.frame.bytes[p], tables.frame.bytes[64000 - p]) << p;
  EXPECT_EQ(tables.frame.bytes[64001], untouched);
}

TEST(DrawTunnel, ClockIsReadForEveryPixel) {
  Tables tables;
  tables.texture.bytes[0] = 5;
  tables.texture.bytes[1] = 6;
  int reads = 0;
  // A tick falls while pixel 1,234 is drawn: it and everything after it move one texel.
  draw_tunnel(tables.depth, tables.angle, tables.texture, tables.frame,
              [&] { return static_cast<uint16_t>(reads++ < 1234 ? 0 : 1); });
  EXPECT_EQ(reads, 32000);
  EXPECT_EQ(tables.frame.bytes[1233], 5);
  EXPECT_EQ(tables.frame.bytes[64000 - 1233], 5);
  EXPECT_EQ(tables.frame.bytes[1234], 6);
  EXPECT_EQ(tables.frame.bytes[64000 - 1234], 6);
  EXPECT_EQ(tables.frame.bytes[31999], 6);
}

class TunnelFrame : public testing::Test {
 protected:
  // The machine whose screen, DAC and clock the show uses.
  const Machine machine_{headless_options()};
  void SetUp() override {
    options().headless = true;
    reset_graphics_state();
    reset_demo_state();
    allocate_buffer1();
    allocate_buffer2();
    allocate_buffer3();
    allocate_buffer4();
    allocate_buffer5();
    for (int i = 0; i < 65536; ++i) buffer3().bytes[i] = static_cast<uint8_t>(i % 250 + 1);
    // Tables that make pixel p look up texel p + t.
    for (int p = 0; p < 32000; ++p) {
      buffer1().bytes[p] = static_cast<uint8_t>(p);
      buffer2().bytes[p] = static_cast<uint8_t>(p >> 8);
    }
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) buffer4().bytes[y * 320 + x] = 200;
    }
    buffer4().bytes[0] = 0;  // a transparent overlay pixel
  }
};

TEST_F(TunnelFrame, OverlayOverTheClockedTunnelThenShownAndCleared) {
  tick_counter.store(300);
  // The generator's first two draws are 0 and 0: the overlay's corner is at (100, 50).
  tunnel_frame();
  const auto texel_at = [](int p) { return buffer3().bytes[static_cast<uint16_t>(p + 300)]; };
  EXPECT_EQ(vga_screen->bytes[50 * 320 + 100], texel_at(50 * 320 + 100));
  EXPECT_EQ(vga_screen->bytes[50 * 320 + 101], 200);
  EXPECT_EQ(vga_screen->bytes[149 * 320 + 199], 200);
  EXPECT_EQ(vga_screen->bytes[50 * 320 + 99], texel_at(50 * 320 + 99));
  EXPECT_EQ(vga_screen->bytes[150 * 320 + 250], texel_at(64000 - (150 * 320 + 250)));
  EXPECT_EQ(vga_screen->bytes[150 * 320 + 150], texel_at(64000 - (150 * 320 + 150)));
  EXPECT_EQ(vga_screen->bytes[5], texel_at(5));
  for (int offset = 0; offset < picture_bytes; ++offset) ASSERT_EQ(buffer5().bytes[offset], 0) << offset;
  EXPECT_EQ(buffer5().bytes[64000], texel_at(0));  // the tail is not cleared

  tunnel_frame();
  EXPECT_EQ(vga_screen->bytes[32000], 0);
}

}  // namespace
