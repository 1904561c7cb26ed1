/*
 * Writes single pixels or whole pictures in a WorkBuffer.
 */
#include "gfx/screen.h"

#include <algorithm>

void put_pixel(uint16_t x, uint16_t y, uint16_t value, WorkBuffer& buffer) {
  // An x of 320 with y 0 lands on the first pixel of row 1.
  buffer[static_cast<uint16_t>(y * 320 + x)] = static_cast<uint8_t>(value);
}

void fill_buffer(WorkBuffer& buffer, uint8_t value) {
  std::fill_n(buffer.bytes.begin(), picture_bytes, value);
}

void copy_buffer(const WorkBuffer& source, WorkBuffer& destination) {
  std::copy_n(source.bytes.begin(), picture_bytes, destination.bytes.begin());
}
