#include "platform/capture/frame_crc.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Both parts of a frame come in whole blocks of 64 bytes: the picture's
// 64,000, the palette's 768.
constexpr size_t block_bytes = 64;
constexpr size_t palette_bytes = 3 * std::tuple_size_v<DacTable>;
static_assert(picture_bytes % block_bytes == 0 && palette_bytes % block_bytes == 0);

// Slicing by 8: table k gives the CRC of a byte followed by k zero bytes, so
// that eight bytes are folded in with eight independent look-ups.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables crc_tables = [] {
  CrcTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (uint32_t n = 0; n < 256; ++n)
      tables[k][n] = tables[0][tables[k - 1][n] & 0xff] ^ (tables[k - 1][n] >> 8);
  }
  return tables;
}();

uint32_t update_by_tables(uint32_t crc, const uint8_t* bytes, size_t count) {
  const auto& t = crc_tables;
  for (const uint8_t* end = bytes + count; bytes != end; bytes += 8) {
    // The bytes in their order, as a little-endian load would take them, on any host.
    const uint32_t low = crc ^ (uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                uint32_t{bytes[3]} << 24);
    crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^ t[4][low >> 24] ^
          t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
  }
  return crc;
}

#if defined(__x86_64__)

// The CPU's carry-less multiply folds 64 bytes at a time into four 128-bit
// lanes, then the lanes into one, then that to 32 bits by a Barrett
// reduction: ten times the speed of the tables. The constants are powers of
// x modulo the CRC's polynomial, bit-reflected as the CRC is (Intel's "Fast
// CRC Computation Using PCLMULQDQ").
// A lane times x^n for the two halves of `by`, added to the next lane.
__attribute__((target("pclmul"))) __m128i fold(__m128i lane, __m128i by, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(lane, by, 0x00), _mm_clmulepi64_si128(lane, by, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t update_by_clmul(uint32_t crc, const uint8_t* bytes,
                                                                  size_t count) {
  const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  // x^(4*128+32) and x^(4*128-32); x^(128+32) and x^(128-32); x^64; the polynomial and its Barrett quotient.
  const __m128i by_four_lanes = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i by_one_lane = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i by_64_bits = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i polynomial = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low_32_bits = _mm_set_epi32(0, 0, 0, -1);

  __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(bytes + 16);
  __m128i x3 = load(bytes + 32);
  __m128i x4 = load(bytes + 48);
  for (const uint8_t* p = bytes + block_bytes; p != bytes + count; p += block_bytes) {
    x1 = fold(x1, by_four_lanes, load(p));
    x2 = fold(x2, by_four_lanes, load(p + 16));
    x3 = fold(x3, by_four_lanes, load(p + 32));
    x4 = fold(x4, by_four_lanes, load(p + 48));
  }
  x1 = fold(x1, by_one_lane, x2);
  x1 = fold(x1, by_one_lane, x3);
  x1 = fold(x1, by_one_lane, x4);

  // 128 bits to 64, with the 32 zero bits the CRC appends.
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(by_one_lane, x1, 0x01), _mm_srli_si128(x1, 8));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low_32_bits), by_64_bits, 0x00),
                     _mm_srli_si128(x1, 4));
  // 64 bits to 32.
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x1, low_32_bits), polynomial, 0x10);
  quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, low_32_bits), polynomial, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, quotient), 1));
}

#endif

uint32_t update([[maybe_unused]] CrcMethod method, uint32_t crc, const uint8_t* bytes, size_t count) {
#if defined(__x86_64__)
  if (method == CrcMethod::cpu) return update_by_clmul(crc, bytes, count);
#endif
  return update_by_tables(crc, bytes, count);
}

}  // namespace

CrcMethod fastest_crc_method() {
#if defined(__x86_64__)
  static const bool clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  if (clmul) return CrcMethod::cpu;
#endif
  return CrcMethod::tables;
}

uint32_t frame_crc(const WorkBuffer& screen, const DacTable& dac, CrcMethod method) {
  std::array<uint8_t, palette_bytes> rgb{};
  for (size_t i = 0; i < dac.size(); ++i) {
    rgb[3 * i] = dac[i].red;
    rgb[3 * i + 1] = dac[i].green;
    rgb[3 * i + 2] = dac[i].blue;
  }
  const uint32_t crc = update(method, 0xffffffffu, screen.bytes.data(), picture_bytes);
  return update(method, crc, rgb.data(), rgb.size()) ^ 0xffffffffu;
}
