#pragma once

#include <cstdint>

#include "gfx/work_buffer.h"
#include "platform/screen/dac.h"

// The CRC-32 (IEEE 802.3, as zlib's crc32) of a frame: the screen's 64,000
// palette indices, then the DAC's 256 entries as red, green, blue bytes of 6
// bits each. Two runs show the same frame exactly when these agree.
// How the CRC is computed: by tables, or by the CPU's carry-less multiply
// where it has one (x86-64's PCLMULQDQ). Both give the same value.
enum class CrcMethod { tables, cpu };
CrcMethod fastest_crc_method();

uint32_t frame_crc(const WorkBuffer& screen, const DacTable& dac, CrcMethod method = fastest_crc_method());
