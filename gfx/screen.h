#pragma once

#include <cstdint>

#include "gfx/work_buffer.h"

// Stores the low 8 bits of value at offset y x 320 + x, wrapping, unchecked.
void put_pixel(uint16_t x, uint16_t y, uint16_t value, WorkBuffer& buffer);

// Sets bytes 0 to 63,999 to value; 64,000 to 65,535 are left alone.
void fill_buffer(WorkBuffer& buffer, uint8_t value);

// Copies bytes 0 to 63,999; 64,000 to 65,535 of the destination are left alone.
void copy_buffer(const WorkBuffer& source, WorkBuffer& destination);
