#pragma once

#include <cstdint>
#include <cstring>
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// Writes texels[index[j]] to forward[j] and to turned[-j] for j < n, n a
// multiple of 16: a run of pixels and its turn through 180 degrees, which is
// the same bytes reversed.
inline void gather_with_turn(const uint8_t* texels, const uint16_t* index, int n, uint8_t* forward,
                             uint8_t* turned) {
#if defined(__wasm_simd128__)
  // wasm has no byte swap (it becomes some twenty shifts and masks), while a
  // texel loads straight into a vector lane and one shuffle reverses sixteen.
  using Bytes16 = uint8_t __attribute__((vector_size(16)));
  for (int k = 0; k < n; k += 16) {
    const uint16_t* at = index + k;
    const Bytes16 colours{texels[at[0]],  texels[at[1]],  texels[at[2]],  texels[at[3]],
                          texels[at[4]],  texels[at[5]],  texels[at[6]],  texels[at[7]],
                          texels[at[8]],  texels[at[9]],  texels[at[10]], texels[at[11]],
                          texels[at[12]], texels[at[13]], texels[at[14]], texels[at[15]]};
    std::memcpy(forward + k, &colours, 16);
    const Bytes16 reversed =
        __builtin_shufflevector(colours, colours, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    std::memcpy(turned - k - 15, &reversed, 16);
  }
#else
  // Natively, GCC builds such a vector through the stack; eight bytes in a
  // register and one byte swap are faster.
  for (int k = 0; k + 8 <= n; k += 8) {
    uint64_t colours = 0;
    for (int j = 0; j < 8; ++j) colours |= uint64_t{texels[index[k + j]]} << (8 * j);
    std::memcpy(forward + k, &colours, 8);
    colours = __builtin_bswap64(colours);
    std::memcpy(turned - k - 7, &colours, 8);
  }
#endif
}

#if defined(__wasm_simd128__)

// Where the indices come from two byte planes, in wasm they stay in two
// vectors of eight 16-bit lanes: each lane names its texel's address, which
// loads straight into a lane of the colours, with no index stored and loaded
// again.

// The indices high[j] << 8 | low[j] of sixteen pixels: lanes 0 to 7 of them
// in `first`, 8 to 15 in `second`.
struct Indices16 {
  v128_t first;
  v128_t second;
};
inline Indices16 indices_of(v128_t high, v128_t low) {
  return {wasm_i8x16_shuffle(low, high, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23),
          wasm_i8x16_shuffle(low, high, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31)};
}

// Writes the sixteen texels the indices name to forward[0..15] and to
// turned[0], turned[-1] ... turned[-15]: a run of pixels and its turn through
// 180 degrees, which is the same bytes reversed.
inline void gather16_with_turn(const uint8_t* texels, Indices16 at, uint8_t* forward, uint8_t* turned) {
  v128_t colours = wasm_v128_load8_splat(texels + wasm_u16x8_extract_lane(at.first, 0));
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.first, 1), colours, 1);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.first, 2), colours, 2);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.first, 3), colours, 3);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.first, 4), colours, 4);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.first, 5), colours, 5);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.first, 6), colours, 6);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.first, 7), colours, 7);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.second, 0), colours, 8);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.second, 1), colours, 9);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.second, 2), colours, 10);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.second, 3), colours, 11);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.second, 4), colours, 12);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.second, 5), colours, 13);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.second, 6), colours, 14);
  colours = wasm_v128_load8_lane(texels + wasm_u16x8_extract_lane(at.second, 7), colours, 15);
  wasm_v128_store(forward, colours);
  wasm_v128_store(turned - 15,
                  wasm_i8x16_shuffle(colours, colours, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

#endif
