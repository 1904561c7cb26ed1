/*
 * Checks the arithmetic of a fade and the division between the palette in memory and the DAC:
 * apply_palette copies the first into the second, while fade_out blackens the DAC and leaves the
 * palette as it was. The fixture resets the shared graphics state and fills the DAC with 9s before
 * each test, so an entry that a call fails to write is noticed.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "gfx/graphics_state.h"
#include "gfx/palette.h"
#include "platform/machine/options.h"
#include "platform/screen/dac.h"
#include "tests/headless_devices.h"

namespace {

// The level is a percentage: 63 at 50 is 31.5 and becomes 31, and 1 at 98 becomes 0.
struct FadeCase {
  uint8_t component;
  uint16_t level;
  uint8_t faded;
};

TEST(FadedComponent, FractionIsDropped) {
  const FadeCase cases[] = {
      {63, 100, 63}, {63, 50, 31}, {1, 98, 0}, {63, 2, 1}, {63, 0, 0}, {50, 98, 49}, {255, 100, 255},
  };
  for (const FadeCase& c : cases) {
    EXPECT_EQ(faded_component(c.component, c.level), c.faded) << int(c.component) << " at " << c.level;
  }
}

class PaletteControl : public testing::Test {
 protected:
  // The machine whose screen, DAC and clock the show uses.
  const Machine machine_{headless_options()};
  void SetUp() override {
    options().headless = true;
    reset_graphics_state();
    for (int index = 0; index < 256; ++index) dac_write(static_cast<uint8_t>(index), 9, 9, 9);
  }
  static void expect_dac_holds(const Palette& palette) {
    for (int index = 0; index < 256; ++index) {
      const DacEntry& entry = dac_table()[index];
      ASSERT_EQ(entry.red, palette[index].red) << index;
      ASSERT_EQ(entry.green, palette[index].green) << index;
      ASSERT_EQ(entry.blue, palette[index].blue) << index;
    }
  }
};

TEST_F(PaletteControl, SetDacEntryTakesTheLowBytes) {
  // 0x105 selects entry 5, 0x101 stores 1 and 0x13F stores 0x3F.
  set_dac_entry(0x105, 0x101, 0x12, 0x13F);
  EXPECT_EQ(dac_table()[5].red, 1);
  EXPECT_EQ(dac_table()[5].green, 0x12);
  EXPECT_EQ(dac_table()[5].blue, 0x3F);
}

TEST_F(PaletteControl, ApplyBeforeAnyLoadIsBlack) {
  apply_palette();
  expect_dac_holds(Palette{});
}

TEST_F(PaletteControl, FadeEndsBlackAndKeepsThePaletteForApply) {
  Palette& palette = current_palette();
  for (int index = 0; index < 256; ++index) {
    // All values stay within 0 to 63, and the three components follow different patterns, so
    // swapped channels would show.
    palette[index] = {static_cast<uint8_t>(index % 64), 63, static_cast<uint8_t>(index / 4)};
  }
  // A copy is needed, as palette refers to the shared state that fade_out works with.
  const Palette loaded = palette;
  fade_out();
  expect_dac_holds(Palette{});
  EXPECT_EQ(current_palette(), loaded);
  apply_palette();
  expect_dac_holds(loaded);
}

}  // namespace
