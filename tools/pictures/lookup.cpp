#include <cmath>

#include "pictures.h"

// A cloud ceiling over a horizon at the screen's middle. The texel diagonal runs straight
// ahead and the anti-diagonal sideways: the scene adds one offset to row and column, so
// the drift moves the clouds along the line of flight only. Far off the depth levels out,
// so the horizon stays calm instead of flickering. The scene turns the upper half through
// 180 degrees for the lower half, which makes the same clouds a floor.
std::vector<uint8_t> sky_lookup() {
  std::vector<uint8_t> planes(2 * art::width * art::height, 0);
  constexpr double height = 6000;  // ceiling height times the focal length, in texels
  constexpr double focal = 150;
  constexpr double far = 450;  // where the depth levels out
  for (int y = 0; y < art::height; ++y)
    for (int x = 0; x < art::width; ++x) {
      // The lower half mirrors the upper; it is stored too, for a reader that looks.
      const int uy = y < 100 ? y : 199 - y;
      const int ux = y < 100 ? x : 319 - x;
      const double below = 100.5 - uy;
      const double near = height / below;
      const double depth = far * std::tanh(near / far);
      const double side = (ux - 159.5) / focal * depth;
      const double row = (depth + side) / 2;
      const double column = (depth - side) / 2;
      const size_t at = static_cast<size_t>(y) * art::width + x;
      planes[at] = static_cast<uint8_t>(static_cast<long>(std::lround(row)) & 255);
      planes[art::width * art::height + at] =
          static_cast<uint8_t>(static_cast<long>(std::lround(column)) & 255);
    }
  return planes;
}
