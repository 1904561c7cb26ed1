/*
 * Sends colours derived from current_palette to the DAC, unchanged or scaled down step by step,
 * with set_dac_entry as the common path to the hardware.
 */
#include "gfx/palette.h"

#include "gfx/graphics_state.h"
#include "platform/screen/dac.h"
#include "platform/screen/vga.h"

void set_dac_entry(uint16_t index, uint16_t red, uint16_t green, uint16_t blue) {
  dac_write(static_cast<uint8_t>(index), static_cast<uint8_t>(red), static_cast<uint8_t>(green),
            static_cast<uint8_t>(blue));
}

void apply_palette() {
  const Palette& palette = current_palette();
  for (uint16_t index = 0; index < 256; ++index) {
    set_dac_entry(index, palette[index].red, palette[index].green, palette[index].blue);
  }
}

void fade_out() {
  const Palette& palette = current_palette();
  for (int n = 50; n >= 0; --n) {
    // Each step scales the stored entry, so rounding does not build up: at n = 25 the level is 50
    // and 63 becomes 31.
    const auto level = static_cast<uint16_t>(2 * n);
    for (uint16_t index = 0; index < 256; ++index) {
      const PaletteEntry& entry = palette[index];
      set_dac_entry(index, faded_component(entry.red, level), faded_component(entry.green, level),
                    faded_component(entry.blue, level));
    }
    wait_retrace();
  }
}
