/*
 * Keeps the colour registers in one table shared by all callers; writes mask each component, so
 * 0x7F is stored as 0x3F.
 */
#include "platform/screen/dac.h"

#include "platform/screen/dac_state.h"

namespace {
DacTable table{};
}

void dac_write(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  table[index] = DacEntry{static_cast<uint8_t>(red & 0x3F), static_cast<uint8_t>(green & 0x3F),
                          static_cast<uint8_t>(blue & 0x3F)};
}

const DacTable& dac_table() { return table; }

void reset_dac() { table = DacTable{}; }
