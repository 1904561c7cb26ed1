#pragma once

#include <array>
#include <cstdint>

// One 64 KiB picture block. Offsets are 16-bit, so every sum and product
// wraps modulo 65,536 by the type's own arithmetic and no access leaves it.
struct WorkBuffer {
  std::array<uint8_t, 65536> bytes{};

  uint8_t& operator[](uint16_t offset) { return bytes[offset]; }
  uint8_t operator[](uint16_t offset) const { return bytes[offset]; }
};

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int picture_bytes = screen_width * screen_height;  // 64,000
