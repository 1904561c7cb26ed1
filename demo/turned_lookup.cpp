/*
 * Computes colours for half the picture and lays each down twice, at its offset and at that
 * offset's 180-degree turn. When screen is also an input, a plain descending loop does the work;
 * otherwise blocks of pixels go first and a one-by-one loop finishes the remainder. The sine
 * helper shares nothing with the drawing.
 */
#include "demo/turned_lookup.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "demo/turned_copy.h"

namespace {

constexpr int half = picture_bytes / 2;

// The pixel-by-pixel form, for a screen that is also one of the inputs:
// there the order of the writes shows.
void draw_in_place(const WorkBuffer& row_plane, uint8_t row_offset, const WorkBuffer& column_plane,
                   uint8_t column_offset, const WorkBuffer& texture, WorkBuffer& screen) {
  // With screen as the texture, a fetch can return a colour stored by an earlier pass, so the
  // descending order is part of the result.
  for (uint16_t i = half - 1; i >= 1; --i) {
    const auto row = static_cast<uint8_t>(row_plane[i] + row_offset);
    const auto column = static_cast<uint8_t>(column_plane[i] + column_offset);
    const uint8_t colour = texture[static_cast<uint16_t>(row << 8 | column)];
    screen[i] = colour;
    screen[turned_offset(i)] = colour;
  }
}

}  // namespace

void draw_turned_lookup(const WorkBuffer& row_plane, uint8_t row_offset, const WorkBuffer& column_plane,
                        uint8_t column_offset, const WorkBuffer& texture, WorkBuffer& screen) {
  if (&screen == &row_plane || &screen == &column_plane || &screen == &texture) {
    draw_in_place(row_plane, row_offset, column_plane, column_offset, texture, screen);
    return;
  }
  // Each pixel is written once and read never, so ascending order gives the same screen.
  const uint8_t* rows = row_plane.bytes.data();
  const uint8_t* columns = column_plane.bytes.data();
  const uint8_t* texels = texture.bytes.data();
  uint8_t* out = screen.bytes.data();
  // Starting at 1 leaves offset 0 and its turn alone; the tail loop carries on from the same i.
  int i = 1;
#if defined(__wasm_simd128__)
  const v128_t row_add = wasm_i8x16_splat(static_cast<int8_t>(row_offset));
  const v128_t column_add = wasm_i8x16_splat(static_cast<int8_t>(column_offset));
  for (; i + 16 <= half; i += 16) {
    const Indices16 at = indices_of(wasm_i8x16_add(wasm_v128_load(rows + i), row_add),
                                    wasm_i8x16_add(wasm_v128_load(columns + i), column_add));
    gather16_with_turn(texels, at, out + i, out + turned_offset(static_cast<uint16_t>(i)));
  }
#else
  // Pixels whose texel indices are formed together, so the compiler can vectorise them.
  constexpr int chunk = 320;
  std::array<uint16_t, chunk> index{};
  while (i + 16 <= half) {
    // At least 16 pixels remain here, so n is never 0 and the loop advances. The 31,999 pixels
    // take 99 chunks of 320, then the 319 left round down to 304, leaving 15 for the tail.
    const int n = std::min(chunk, half - i) / 16 * 16;
    for (int k = 0; k < n; ++k) {
      index[k] = static_cast<uint16_t>(static_cast<uint8_t>(rows[i + k] + row_offset) << 8 |
                                       static_cast<uint8_t>(columns[i + k] + column_offset));
    }
    gather_with_turn(texels, index.data(), n, out + i, out + turned_offset(static_cast<uint16_t>(i)));
    i += n;
  }
#endif
  for (; i < half; ++i) {
    const uint8_t colour = texels[static_cast<uint16_t>(static_cast<uint8_t>(rows[i] + row_offset) << 8 |
                                                        static_cast<uint8_t>(columns[i] + column_offset))];
    out[i] = colour;
    out[turned_offset(static_cast<uint16_t>(i))] = colour;
  }
}

// The default rounding mode must be in force for nearbyint to send 2.5 to 2 and 3.5 to 4; divisor
// must not be 0.
int32_t sine_sample(int32_t t, double divisor, double amplitude) {
  return static_cast<int32_t>(std::nearbyint(std::sin(t / divisor) * amplitude));
}
