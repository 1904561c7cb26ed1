/*
 * Runs one CRC over the screen's bytes and then the palette's, carrying the value from one to the
 * other.
 */
#include "platform/capture/frame_crc.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::array<uint32_t, 256> crc_table = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // One step for each bit of n: 128 shifts down to 1 in seven steps, and the eighth makes it
    // 0xedb88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

uint32_t update(uint32_t crc, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) crc = crc_table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  return crc;
}

}  // namespace

uint32_t frame_crc(const WorkBuffer& screen, const DacTable& dac) {
  uint32_t crc = update(0xffffffffu, screen.bytes.data(), picture_bytes);
  for (const DacEntry& entry : dac) {
    const uint8_t rgb[3] = {entry.red, entry.green, entry.blue};
    crc = update(crc, rgb, 3);
  }
  return crc ^ 0xffffffffu;
}
