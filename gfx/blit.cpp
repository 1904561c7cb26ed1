#include "gfx/blit.h"

void blit_transparent(const WorkBuffer& source, WorkBuffer& destination, uint16_t dest_x, uint16_t dest_y,
                      uint16_t src_x, uint16_t src_y, uint16_t width, uint16_t height) {
  auto s = static_cast<uint16_t>(src_y * 320 + src_x);
  auto d = static_cast<uint16_t>(dest_y * 320 + dest_x);
  for (uint16_t row = 0; row < height; ++row) {
    for (uint16_t k = 0; k < width; ++k) {
      const uint8_t value = source[static_cast<uint16_t>(s + k)];
      if (value != 0) destination[static_cast<uint16_t>(d + k)] = value;
    }
    s = static_cast<uint16_t>(s + 320);
    d = static_cast<uint16_t>(d + 320);
  }
}
