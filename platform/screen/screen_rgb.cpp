/*
 * Turns the screen's colour indices into 32-bit pixels in two steps: the DAC becomes a 256-entry
 * table first, so that each pixel then costs one lookup.
 */
#include "platform/screen/screen_rgb.h"

#include <cstddef>

ArgbPalette argb_palette(const DacTable& dac) {
  ArgbPalette colour{};
  for (std::size_t i = 0; i < colour.size(); ++i) {
    colour[i] = 0xFF000000u | uint32_t{dac_to_8bit(dac[i].red)} << 16 |
                uint32_t{dac_to_8bit(dac[i].green)} << 8 | dac_to_8bit(dac[i].blue);
  }
  return colour;
}

void screen_to_argb(const WorkBuffer& screen, const ArgbPalette& palette, void* pixels, int pitch) {
  for (int y = 0; y < screen_height; ++y) {
    // pitch counts bytes, so the row is found before the cast.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    const uint8_t* source = screen.bytes.data() + y * screen_width;
    for (int x = 0; x < screen_width; ++x) row[x] = palette[source[x]];
  }
}
