#pragma once

#include <array>
#include <cstdint>

// The 256 colour registers of the VGA DAC, 6 bits per component.
struct DacEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};
using DacTable = std::array<DacEntry, 256>;

// Writes one entry of the running machine's DAC; each component keeps its
// low 6 bits, as the DAC does.
void dac_write(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

const DacTable& dac_table();

// A 6-bit DAC value as the 8-bit intensity a monitor shows.
constexpr uint8_t dac_to_8bit(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
