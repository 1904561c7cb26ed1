#pragma once

#include <algorithm>
#include <cstdint>

#include "sound/engine.h"

// The channels the module uses: the entries at offsets 82 to 113 that are not FFh.
inline uint16_t count_channels(const ModuleHeader& header) {
  const auto first = header.begin() + channel_table_offset;
  return static_cast<uint16_t>(channel_table_size -
                               std::count(first, first + channel_table_size, uint8_t{0xFF}));
}
