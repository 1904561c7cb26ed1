#include "platform/capture/video_yuv.h"

#include <cstddef>
#include <cstring>

namespace {

// BT.601's weights at limited range (Y 16 to 235, Cb and Cr 16 to 240), in
// units of 2^-16 of an 8-bit step per 8-bit component.
constexpr int fixed(double weight) {
  return static_cast<int>(weight * 65536 / 255 + (weight < 0 ? -0.5 : 0.5));
}
constexpr int yr = fixed(65.481), yg = fixed(128.553), yb = fixed(24.966);
constexpr int ur = fixed(-37.797), ug = fixed(-74.203), ub = fixed(112.0);
constexpr int vr = fixed(112.0), vg = fixed(-93.786), vb = fixed(-18.214);
constexpr int half = 1 << 15;

// The conversion is most of a picture's work on its thread, and the baseline
// x86-64 has no 32-bit vector multiply: AVX2 where the CPU has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define WIDE_WHERE_AVAILABLE __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_WHERE_AVAILABLE
#endif

inline int red(uint32_t p) { return static_cast<int>(p >> 16 & 0xff); }
inline int green(uint32_t p) { return static_cast<int>(p >> 8 & 0xff); }
inline int blue(uint32_t p) { return static_cast<int>(p & 0xff); }

WIDE_WHERE_AVAILABLE void luma_row(const uint32_t* in, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const uint32_t p = in[x];
    out[x] = static_cast<uint8_t>(16 + ((yr * red(p) + yg * green(p) + yb * blue(p) + half) >> 16));
  }
}

// Sums of four pixels: weights in units of 2^-18.
WIDE_WHERE_AVAILABLE void chroma_row(const uint32_t* top, const uint32_t* bottom, int width, uint8_t* cb,
                                     uint8_t* cr) {
  for (int x = 0; x < width / 2; ++x) {
    const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
    const int r = red(a) + red(b) + red(c) + red(d);
    const int g = green(a) + green(b) + green(c) + green(d);
    const int bl = blue(a) + blue(b) + blue(c) + blue(d);
    cb[x] = static_cast<uint8_t>(128 + ((ur * r + ug * g + ub * bl + (1 << 17)) >> 18));
    cr[x] = static_cast<uint8_t>(128 + ((vr * r + vg * g + vb * bl + (1 << 17)) >> 18));
  }
}

}  // namespace

void argb_to_yuv420(std::span<const uint32_t* const> lines, int width, const Yuv420Planes& out) {
  const int height = static_cast<int>(lines.size());
  for (int y = 0; y < height; ++y) {
    uint8_t* luma = out.y + static_cast<ptrdiff_t>(y) * out.y_stride;
    if (y > 0 && lines[y] == lines[y - 1]) {
      std::memcpy(luma, luma - out.y_stride, static_cast<size_t>(width));
    } else {
      luma_row(lines[y], width, luma);
    }
  }
  for (int k = 0; k < height / 2; ++k) {
    uint8_t* cb = out.cb + static_cast<ptrdiff_t>(k) * out.cb_stride;
    uint8_t* cr = out.cr + static_cast<ptrdiff_t>(k) * out.cr_stride;
    if (k > 0 && lines[2 * k] == lines[2 * k - 2] && lines[2 * k + 1] == lines[2 * k - 1]) {
      std::memcpy(cb, cb - out.cb_stride, static_cast<size_t>(width / 2));
      std::memcpy(cr, cr - out.cr_stride, static_cast<size_t>(width / 2));
    } else {
      chroma_row(lines[2 * k], lines[2 * k + 1], width, cb, cr);
    }
  }
}
