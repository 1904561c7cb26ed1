#pragma once

#include <cstdint>
#include <cstring>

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
