/*
 * Supplies the drawing helpers for the generated pictures: palette ramps, tiling noise and
 * coverage masks. ramp fills a range of palette entries, and ramp_index then turns a brightness
 * into an entry of such a range, so both must be given the same first and count. Noise depends
 * only on position and seed, and Random only on its seed, so results repeat from run to run. The
 * mask functions build a new mask and leave their input unchanged.
 */
#include "art.h"

#include <algorithm>

namespace art {

Colour mix(const Colour& a, const Colour& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

double smoothstep(double edge0, double edge1, double v) {
  const double t = clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

namespace {

uint8_t to_dac(double v) {
  // Rounds to one of 64 levels, then copies the top two bits into the low two, so full level
  // reaches 255: 0.5 gives level 32 and byte 130.
  const int level = static_cast<int>(std::lround(clamp01(v) * 63.0));
  return static_cast<uint8_t>((level << 2) | (level >> 4));
}

}  // namespace

void ramp(Palette& palette, int first, int count, const std::vector<Colour>& stops) {
  for (int i = 0; i < count; ++i) {
    const double pos = count == 1 ? 0.0 : static_cast<double>(i) / (count - 1) * (stops.size() - 1);
    // The last entry has pos equal to stops.size() - 1; holding k one lower keeps stops[k + 1] in
    // range and gives t = 1. There must be at least two stops.
    const size_t k = std::min(static_cast<size_t>(pos), stops.size() - 2);
    const double t = pos - static_cast<double>(k);
    // Half smoothstep, half linear: the colour change slows at each stop but does not halt there.
    const Colour c = mix(stops[k], stops[k + 1], t * t * (3 - 2 * t) * 0.5 + t * 0.5);
    palette[first + i] = {to_dac(c.r), to_dac(c.g), to_dac(c.b)};
  }
}

double dither(int x, int y) {
  static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (bayer[y & 3][x & 3] + 0.5) / 16.0;
}

uint8_t ramp_index(int first, int count, double v, int x, int y) {
  // The threshold goes on before truncation, so a value between two entries takes the upper one on
  // a matching share of pixels: 31.5 becomes 32 on 8 of every 16.
  const int step = static_cast<int>(clamp01(v) * (count - 1) + dither(x, y));
  return static_cast<uint8_t>(first + std::min(step, count - 1));
}

uint8_t ramp_index(int first, int count, double v) {
  return static_cast<uint8_t>(first + std::lround(clamp01(v) * (count - 1)));
}

uint64_t Random::next() {
  // splitmix64
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, which a double holds exactly, and divides by 2^53, so the result cannot
// round up to 1.
double Random::uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

namespace {

double lattice(int ix, int iy, uint32_t seed) {
  uint32_t h =
      static_cast<uint32_t>(ix) * 0x8DA6B343u ^ static_cast<uint32_t>(iy) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return (h & 0xFFFFFF) / 16777215.0;
}

double value_noise(double x, double y, int cells, double cell, uint32_t seed) {
  const double fx = x / cell, fy = y / cell;
  const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  const double tx = fx - ix, ty = fy - iy;
  const double sx = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
  const double sy = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
  // The remainder of a negative number is negative, hence the second step: with 4 cells, -1
  // becomes 3. Wrapped corners let the last cell share its far edge with the first, which makes
  // the noise tile.
  auto wrap = [cells](int i) { return ((i % cells) + cells) % cells; };
  const int x0 = wrap(ix), x1 = wrap(ix + 1), y0 = wrap(iy), y1 = wrap(iy + 1);
  const double top = lattice(x0, y0, seed) + (lattice(x1, y0, seed) - lattice(x0, y0, seed)) * sx;
  const double bottom = lattice(x0, y1, seed) + (lattice(x1, y1, seed) - lattice(x0, y1, seed)) * sx;
  return top + (bottom - top) * sy;
}

}  // namespace

double tiled_noise(double x, double y, int period, int cell, uint32_t seed) {
  double sum = 0, weight = 0, amplitude = 1;
  // Each octave halves the cell and the amplitude and takes a new seed. The cell must be at least
  // 2, or weight stays 0.
  for (int c = cell; c >= 2; c /= 2, amplitude *= 0.5, ++seed) {
    sum += amplitude * value_noise(x, y, period / c, c, seed);
    weight += amplitude;
  }
  return sum / weight;
}

Mask grow(const Mask& m, double r) {
  Mask out;
  const int ir = static_cast<int>(std::ceil(r));
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      float best = 0;
      for (int dy = -ir; dy <= ir; ++dy)
        for (int dx = -ir; dx <= ir; ++dx) {
          const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
          if (d > r + 0.5) continue;
          // Full coverage up to r - 0.5, then a linear fall to zero at r + 0.5: with r = 2.2 a
          // distance of 2 counts 0.7.
          const float edge = static_cast<float>(clamp01(r + 0.5 - d));
          best = std::max(best, m.get(x + dx, y + dy) * edge);
        }
      out.at(x, y) = best;
    }
  return out;
}

Mask blur(const Mask& m, int r) {
  Mask cur = m;
  for (int pass = 0; pass < 2; ++pass) {
    Mask tmp;
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x) {
        float s = 0;
        for (int d = -r; d <= r; ++d) s += cur.get(x + d, y);
        // Pixels outside the mask count as 0 but the divisor stays the same, so the glow fades
        // near the borders.
        tmp.at(x, y) = s / (2 * r + 1);
      }
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x) {
        float s = 0;
        for (int d = -r; d <= r; ++d) s += tmp.get(x, y + d);
        cur.at(x, y) = s / (2 * r + 1);
      }
  }
  return cur;
}

Mask shifted(const Mask& m, int dx, int dy) {
  Mask out;
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) out.at(x, y) = m.get(x - dx, y - dy);
  return out;
}

}  // namespace art
