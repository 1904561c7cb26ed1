// The DAC keeps 6 bits per component and shows them as 8-bit intensities.

#include <gtest/gtest.h>

#include "platform/screen/dac.h"
#include "tests/headless_devices.h"

namespace {

TEST(Dac, KeepsTheLowSixBitsOfEachComponent) {
  const Machine machine(headless_options());
  struct Case {
    uint8_t written, kept;
  };
  for (const Case c :
       {Case{0, 0}, Case{63, 63}, Case{64, 0}, Case{0x7F, 63}, Case{0xFF, 63}, Case{0x81, 1}}) {
    // Green gets the same value with bit 6 flipped, which must make no difference: 0x81 and 0xC1
    // both keep 1.
    dac_write(200, c.written, static_cast<uint8_t>(c.written ^ 0x40), 5);
    EXPECT_EQ(dac_table()[200].red, c.kept) << int{c.written};
    EXPECT_EQ(dac_table()[200].green, c.kept) << int{c.written};
    EXPECT_EQ(dac_table()[200].blue, 5);
  }
  // The neighbouring entries still hold the zeros of a fresh machine.
  EXPECT_EQ(dac_table()[199].red, 0);
  EXPECT_EQ(dac_table()[201].blue, 0);
}

TEST(Dac, SixBitValuesSpanTheFullEightBitRange) {
  EXPECT_EQ(dac_to_8bit(0), 0);
  EXPECT_EQ(dac_to_8bit(1), 4);
  // Scaled by 255 / 63, 32 becomes 130, where a plain shift by two would give 128 and leave 63 at
  // 252.
  EXPECT_EQ(dac_to_8bit(32), 130);
  EXPECT_EQ(dac_to_8bit(63), 255);
}

}  // namespace
