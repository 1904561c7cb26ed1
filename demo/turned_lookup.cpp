#include "demo/turned_lookup.h"

#include <cmath>

void draw_turned_lookup(const WorkBuffer& row_plane, uint8_t row_offset, const WorkBuffer& column_plane,
                        uint8_t column_offset, const WorkBuffer& texture, WorkBuffer& screen) {
  for (uint16_t i = picture_bytes / 2 - 1; i >= 1; --i) {
    const auto row = static_cast<uint8_t>(row_plane[i] + row_offset);
    const auto column = static_cast<uint8_t>(column_plane[i] + column_offset);
    const uint8_t colour = texture[static_cast<uint16_t>(row << 8 | column)];
    screen[i] = colour;
    screen[turned_offset(i)] = colour;
  }
}

int32_t sine_sample(int32_t t, double divisor, double amplitude) {
  return static_cast<int32_t>(std::nearbyint(std::sin(t / divisor) * amplitude));
}
