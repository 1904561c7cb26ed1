#pragma once

#include <array>
#include <cstdint>

// One colour of a picture: 6-bit DAC values once loaded, in the file's order.
struct PaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

// 256 entries in index order, 768 bytes as in the palette block of a PCX file.
using Palette = std::array<PaletteEntry, 256>;

// Sets one DAC entry from the low 8 bits of each argument.
void set_dac_entry(uint16_t index, uint16_t red, uint16_t green, uint16_t blue);

// Puts all 256 entries of current_palette on the DAC, no retrace wait.
void apply_palette();

// Fades the DAC from current_palette to black: levels 100, 98 ... 0, a
// retrace wait after each. current_palette keeps its contents.
void fade_out();

// The colour component c at fade level L (percent), the fraction dropped.
constexpr uint8_t faded_component(uint8_t c, uint16_t level) {
  return static_cast<uint8_t>(static_cast<uint16_t>(c * level) / 100);
}
