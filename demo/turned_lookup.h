#pragma once

#include <cstdint>

#include "gfx/work_buffer.h"

// Offset of the pixel turned through 180 degrees from i, for the upper half.
constexpr uint16_t turned_offset(uint16_t i) { return static_cast<uint16_t>(picture_bytes - 1 - i); }

// The upper half of the screen less its first pixel, offsets 31,999 down to 1:
// each pixel takes the texel at (row plane + row_offset, column plane +
// column_offset), both modulo 256, and so does its 180-degree turn. Offsets 0
// and 63,999 are not written.
void draw_turned_lookup(const WorkBuffer& row_plane, uint8_t row_offset, const WorkBuffer& column_plane,
                        uint8_t column_offset, const WorkBuffer& texture, WorkBuffer& screen);

// The sine sample of a frame: sin(t / divisor) x amplitude, to the nearest
// integer, an exact half to the even neighbour.
int32_t sine_sample(int32_t t, double divisor, double amplitude);

// Adds with two's-complement wrap-around.
constexpr int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
