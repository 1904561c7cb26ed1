#include <algorithm>
#include <cmath>

#include "pictures.h"

using art::Colour;

namespace {

constexpr double pi = 3.14159265358979323846;
// Texel rows 250 to 255 are past the picture's bytes and read as colour 0.
constexpr int stored_rows = 250;

// Distance of v from the nearest multiple of period, on a ring of 256.
double ring_distance(double v, double period) {
  const double m = std::fmod(v, period);
  return std::min(m, period - m);
}

// Steel from black to white, amber lamps, cyan lights: the wall's and the overlay's colours.
art::Palette tunnel_palette() {
  art::Palette palette{};
  art::ramp(
      palette, 0, 128,
      {{0, 0, 0}, {0.03, 0.05, 0.12}, {0.12, 0.18, 0.32}, {0.35, 0.45, 0.62}, {0.75, 0.84, 0.95}, {1, 1, 1}});
  art::ramp(palette, 128, 64, {{0.08, 0.03, 0.0}, {0.55, 0.22, 0.02}, {1.0, 0.62, 0.1}, {1, 0.95, 0.7}});
  art::ramp(palette, 192, 64, {{0.0, 0.04, 0.08}, {0.0, 0.35, 0.5}, {0.2, 0.85, 1.0}, {0.9, 1, 1}});
  return palette;
}

}  // namespace

// Riveted steel plates in 16 strips around the tunnel and 8 rings along it, amber lamps
// on every rib; each strip ends in a dark seam, the last one in the unstored rows.
art::Picture tunnel_wall() {
  art::Picture pic;
  pic.palette = tunnel_palette();
  constexpr double strip = 64, ring = 32;
  auto height = [&](double r, double c) {
    const double lr = std::fmod(r, strip), lc = std::fmod(c, ring);
    // Plates rise from the seams with a bevel.
    double h = art::smoothstep(0, 3, lr) * (1 - art::smoothstep(strip - 9, strip - 6, lr));
    // A raised rib across each ring joint.
    const double rib = 1 - art::smoothstep(2, 4, ring_distance(c, ring));
    h = std::max(h, 0.6 + 0.6 * rib * (lr < strip - 6 ? 1 : 0));
    // Rivets near the plate corners.
    for (double rr : {8.0, strip - 14}) {
      const double d = std::hypot(lr - rr, lc - ring / 2);
      h += 0.35 * (1 - art::smoothstep(1.2, 2.6, d));
    }
    // A recessed groove down the middle of each plate.
    h -= 0.25 * (1 - art::smoothstep(0.8, 1.8, std::fabs(lr - strip * 0.42)));
    return h + 0.08 * art::tiled_noise(r, c, 256, 16, 7);
  };

  for (int r = 0; r < stored_rows; ++r)
    for (int c = 0; c < art::texels; ++c) {
      const double lr = std::fmod(r, strip);
      const double gx = height(r, c + 1) - height(r, c - 1 + 256);
      const double gy = height(r + 1, c) - height(r - 1 + 256, c);
      // Light from above-left along the tunnel; brushed grain across.
      double shade = 0.5 - 0.9 * gx - 0.9 * gy;
      shade += 0.12 * (art::tiled_noise(r * 4.0, c * 0.25, 1024, 8, 11) - 0.5);
      shade *= 0.55 + 0.45 * height(r, c);
      // Darker towards the seam that closes each strip.
      shade *= 1 - art::smoothstep(strip - 16, strip - 6, lr);
      uint8_t index = art::ramp_index(1, 127, shade);
      // A lamp in the middle of each rib, with a halo on the plate.
      const double lamp = std::hypot(ring_distance(c, ring) * 1.6, lr - strip * 0.42);
      const double glow = std::exp(-lamp * lamp / 18.0);
      if (lr < strip - 6 && glow > 0.08) index = art::ramp_index(128, 64, glow);
      // Cyan status lights in the grooves.
      const double led = std::hypot(std::fmod(c + 16.0, ring) - ring / 2, lr - strip * 0.42);
      if (led < 1.6) index = art::ramp_index(192, 64, 1 - led / 2.2);
      pic.texel(r, c) = index;
    }
  return pic;
}

// Neon tubes of four colours around the tunnel, pulsing with lamps along it; the tubes
// fade to black at their edges, so the unstored rows are one more dark gap.
art::Picture light_tunnel_wall() {
  art::Picture pic;
  const Colour hues[4] = {{1, 0.08, 0.05}, {0.1, 1, 0.2}, {0.1, 0.35, 1}, {0.85, 0.1, 1}};
  for (int k = 0; k < 4; ++k) {
    const Colour deep = mix(Colour{}, hues[k], 0.45);
    art::ramp(pic.palette, k * 64, 64, {{0, 0, 0}, deep, hues[k], mix(hues[k], {1, 1, 1}, 0.6), {1, 1, 1}});
  }
  for (int r = 0; r < stored_rows; ++r)
    for (int c = 0; c < art::texels; ++c) {
      const int band = r / 64;
      const double across = (r % 64 - 31.5) / 32.0;  // -1 .. 1 over the band
      const double core = std::exp(-across * across * 40.0);
      const double halo = std::pow(std::max(0.0, 1 - across * across), 3.0);
      // 16 lamps along the tunnel, every other one larger; offset per band.
      const double phase = c + band * 8.0;
      const double lamp = std::exp(-std::pow(ring_distance(phase, 16.0) / 3.0, 2));
      const double big = std::exp(-std::pow(ring_distance(phase + 8.0, 64.0) / 5.0, 2));
      const double flicker = art::tiled_noise(r, c, 256, 32, 23 + band);
      // A faint tube wall with a ring every 32 texels, so the tunnel reads as a tube.
      const double wall =
          (1 - across * across) * (0.1 + 0.22 * std::exp(-std::pow(ring_distance(c, 32.0) / 1.3, 2)));
      double v = wall + halo * (0.22 + 0.35 * lamp + 0.55 * big) + core * (0.55 + 0.45 * lamp);
      v *= 0.8 + 0.4 * flicker;
      // Thin bright filaments spiral along each tube.
      const double spiral = std::sin((c * 4.0 + (r % 64) * 6.0) * pi / 64.0);
      v += 0.18 * core * spiral;
      pic.texel(r, c) = art::ramp_index(band * 64, 64, v);
    }
  return pic;
}

// Sunlit clouds on a deep blue sky that tile on both axes; colour 0 is the clear sky,
// so the unstored rows read as a clear lane between clouds.
art::Picture cloud_sky() {
  art::Picture pic;
  art::ramp(pic.palette, 0, 256,
            {{0.05, 0.16, 0.45},
             {0.16, 0.34, 0.66},
             {0.45, 0.55, 0.8},
             {0.78, 0.7, 0.82},
             {1, 0.86, 0.78},
             {1, 0.98, 0.94}});
  auto density = [](double r, double c) {
    // Warped noise: billows with wisps drawn out of them.
    const double wr = art::tiled_noise(r, c, 256, 64, 33) - 0.5,
                 wc = art::tiled_noise(r, c, 256, 64, 35) - 0.5;
    const double n = art::tiled_noise(r + 40 * wr, c + 40 * wc, 256, 32, 31);
    double d = art::smoothstep(0.38, 0.72, n);
    // A clear lane around the rows that are not stored.
    const double from_gap = std::min(std::fabs(r - 252.5), std::fabs(r + 3.5));
    return d * art::smoothstep(3, 14, from_gap);
  };
  for (int r = 0; r < stored_rows; ++r)
    for (int c = 0; c < art::texels; ++c) {
      const double d = density(r, c);
      // Lit from one side: thicker cloud behind the light is brighter on its edge.
      const double rim = density(r - 2, c - 2) - d;
      const double v = d * (0.8 + 0.2 * art::tiled_noise(r, c, 256, 8, 41)) - 0.35 * rim;
      pic.texel(r, c) = d <= 0.0 ? 0 : art::ramp_index(1, 255, v);
    }
  return pic;
}

// A hovering probe: a steel sphere with an amber ring and a cyan eye, in tunnel_wall's
// palette; everything outside it is colour 0 and lets the tunnel show.
art::Picture probe_overlay() {
  art::Picture pic;
  pic.palette = tunnel_palette();
  constexpr double cx = 49.5, cy = 49.5, radius = 30;
  const double tilt = 0.32;  // the ring's ellipse: height over width
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const double dx = x - cx, dy = y - cy;
      const double d = std::hypot(dx, dy);
      // The ring lies in a plane tilted towards the viewer.
      const double ry = (dy + dx * 0.18) / tilt;
      const double rd = std::hypot(dx, ry);
      const bool on_ring = rd > 38 && rd < 48;
      const bool ring_in_front = ry > 0;
      uint8_t index = 0;
      if (on_ring && (!(d < radius) || ring_in_front)) {
        const double band = (rd - 38) / 10;
        const double v = 0.35 + 0.65 * std::sin(band * 3.14159) * (0.6 + 0.4 * (ry > 0 ? 1 : 0.5));
        index = (rd < 39 || rd > 47) ? 129 : art::ramp_index(128, 64, v, x, y);
      } else if (d < radius) {
        const double nz = std::sqrt(1 - (d / radius) * (d / radius));
        const double nx = dx / radius, ny = dy / radius;
        const double light = std::max(0.0, -0.45 * nx - 0.6 * ny + 0.66 * nz);
        const double specular = std::pow(std::max(0.0, -0.3 * nx - 0.4 * ny + 0.87 * nz), 24);
        index = d > radius - 1 ? 2 : art::ramp_index(1, 127, 0.08 + 0.7 * light + 0.5 * specular, x, y);
        const double eye = std::hypot(dx - 4, dy - 6);
        if (eye < 9) index = eye > 8 ? 3 : art::ramp_index(192, 64, 1 - eye / 10, x, y);
      }
      pic.at(x, y) = index;
    }
  return pic;
}
