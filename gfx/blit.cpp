#include "gfx/blit.h"

namespace {

// A row of width bytes from s over d, one byte at a time, every offset wrapping.
void blit_row_wrapping(const WorkBuffer& source, WorkBuffer& destination, uint16_t s, uint16_t d,
                       uint16_t width) {
  for (uint16_t k = 0; k < width; ++k) {
    const uint8_t value = source[static_cast<uint16_t>(s + k)];
    if (value != 0) destination[static_cast<uint16_t>(d + k)] = value;
  }
}

}  // namespace

void blit_transparent(const WorkBuffer& source, WorkBuffer& destination, uint16_t dest_x, uint16_t dest_y,
                      uint16_t src_x, uint16_t src_y, uint16_t width, uint16_t height) {
  auto s = static_cast<uint16_t>(src_y * 320 + src_x);
  auto d = static_cast<uint16_t>(dest_y * 320 + dest_x);
  // Within one buffer the order of the bytes shows; between two, a row that
  // wraps nowhere can be laid in one branch-free pass.
  const bool apart = &source != &destination;
  const uint8_t* from = source.bytes.data();
  uint8_t* to = destination.bytes.data();
  for (uint16_t row = 0; row < height; ++row) {
    if (apart && s + width <= 65536 && d + width <= 65536) {
      // Two buffers never overlap, and the choice is a mask (colour 0 keeps
      // what is there): the loop is laid many bytes at a time.
      const uint8_t* __restrict in = from + s;
      uint8_t* __restrict out = to + d;
      for (int k = 0; k < width; ++k) {
        const uint8_t keep = static_cast<uint8_t>(-static_cast<int>(in[k] == 0));
        out[k] = static_cast<uint8_t>(in[k] | (out[k] & keep));
      }
    } else {
      blit_row_wrapping(source, destination, s, d, width);
    }
    s = static_cast<uint16_t>(s + 320);
    d = static_cast<uint16_t>(d + 320);
  }
}
