/*
 * Compares single entries of the computed depth and angle tables with known bytes. The tables are
 * computed once for the whole suite into shared buffers 1 and 2, so the tests may only read them.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "demo/tunnel_tables.h"
#include "gfx/graphics_state.h"

namespace {

struct TableCase {
  int x;
  int y;
  uint8_t stored;
};

class TunnelTables : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    reset_graphics_state();
    allocate_buffer1();
    allocate_buffer2();
    // Filled before the computation, so that entries it does not write can be recognised
    // afterwards.
    buffer2().bytes.fill(0xA5);
    compute_tunnel_tables();
  }
  static uint8_t at(const WorkBuffer& table, int x, int y) { return table.bytes[y * 320 + x]; }
};

// The peak is not at (160, 100) itself: that entry holds 111, while its neighbour (159, 99) holds
// 184.
TEST_F(TunnelTables, DepthFallsOffFromTheCentre) {
  const TableCase cases[] = {
      {0, 0, 32},      {160, 100, 111}, {160, 101, 111}, {159, 100, 146}, {159, 99, 184},
      {161, 102, 184}, {160, 0, 60},    {0, 100, 37},    {160, 199, 61},  {319, 199, 32},
  };
  for (const TableCase& c : cases) EXPECT_EQ(at(buffer1(), c.x, c.y), c.stored) << c.x << "," << c.y;
}

TEST_F(TunnelTables, AngleGrowsAroundTheCentre) {
  const TableCase cases[] = {
      {0, 0, 167},    {319, 0, 89},   {160, 0, 0}, {160, 57, 0},   {160, 99, 0},
      {159, 99, 130}, {161, 99, 126}, {0, 99, 2},  {319, 99, 254}, {0, 50, 209},
  };
  for (const TableCase& c : cases) EXPECT_EQ(at(buffer2(), c.x, c.y), c.stored) << c.x << "," << c.y;
}

TEST_F(TunnelTables, AngleTableLeavesTheLowerHalfAlone) {
  for (int offset = picture_bytes / 2; offset < 65536; ++offset)
    ASSERT_EQ(buffer2().bytes[offset], 0xA5) << offset;
}

}  // namespace
