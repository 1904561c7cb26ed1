#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// The generated pictures: 320x200 palette indices with a 256-colour palette.
namespace art {

constexpr int width = 320;
constexpr int height = 200;
constexpr int texels = 256;  // side of the texel plane that the tunnels and the sky read

// A colour with components from 0 to 1.
struct Colour {
  double r = 0, g = 0, b = 0;
};

Colour mix(const Colour& a, const Colour& b, double t);

// 8-bit palette entries, each a 6-bit DAC level widened the way the display does it,
// so the file shows in other viewers exactly as on the demo's screen.
using Palette = std::array<std::array<uint8_t, 3>, 256>;

struct Picture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(width * height, 0);
  Palette palette{};

  uint8_t& at(int x, int y) { return pixels[y * width + x]; }
  // The byte of texel (row, column) of a 256x256 plane laid over the pixel bytes;
  // rows 250 to 255 lie past the picture and are not stored.
  uint8_t& texel(int row, int column) { return pixels[row * texels + column]; }
};

// Sets palette[first + i] for i in 0..count-1 along a smooth path through the stops,
// which are spread evenly from the first entry to the last.
void ramp(Palette& palette, int first, int count, const std::vector<Colour>& stops);

// A 4x4 ordered-dither threshold in [0, 1) for pixel (x, y).
double dither(int x, int y);

// The entry of a ramp of count entries from first for v in [0, 1], dithered at (x, y).
uint8_t ramp_index(int first, int count, double v, int x, int y);
// The same without dither, for textures that the scenes magnify.
uint8_t ramp_index(int first, int count, double v);

double clamp01(double v);
double smoothstep(double edge0, double edge1, double v);

// A reproducible sequence: a 64-bit state, fixed seed, never the clock.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next();
  // Uniform in [0, 1).
  double uniform();

 private:
  uint64_t state_;
};

// Value noise that repeats every `period` units on both axes (period divisible by cell),
// summed over octaves from cell down to 2 units; result in about [0, 1].
double tiled_noise(double x, double y, int period, int cell, uint32_t seed);

// Coverage in [0, 1] per pixel, for shapes and text.
struct Mask {
  int w = width, h = height;
  std::vector<float> a = std::vector<float>(static_cast<size_t>(width * height), 0.0f);

  float get(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0.0f : a[y * w + x]; }
  float& at(int x, int y) { return a[y * w + x]; }
};

// The largest coverage within a disc of radius r: an outline grown around the shape.
Mask grow(const Mask& m, double r);
// A box blur of radius r, applied twice: a soft glow.
Mask blur(const Mask& m, int r);
Mask shifted(const Mask& m, int dx, int dy);

}  // namespace art
