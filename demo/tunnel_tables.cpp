#include "demo/tunnel_tables.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "gfx/graphics_state.h"
#include "gfx/screen.h"

namespace {
// Nearest integer, an exact half to the even neighbour (the default rounding mode).
int32_t round_even(double value) { return static_cast<int32_t>(std::nearbyint(value)); }
}  // namespace

void compute_tunnel_tables() {
  for (int32_t x = 0; x < 320; ++x) {
    for (int32_t y = 0; y < 200; ++y) {
      // (100 - y) x (101 - y), not a square: the centre is two pixels high.
      const int32_t s = (160 - x) * (160 - x) + (100 - y) * (101 - y);
      const double depth = 5999.0 / std::sqrt(static_cast<double>(std::abs(s) + 1));
      put_pixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(round_even(depth)),
                buffer1());
    }
  }
  for (int32_t x = 0; x < 320; ++x) {
    for (int32_t y = 0; y < 100; ++y) {
      const double angle = std::atan(static_cast<double>(160 - x) / static_cast<double>(100 - y)) * 165.0;
      put_pixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(round_even(angle)),
                buffer2());
    }
  }
}
