#pragma once

#include <cstdint>

#include "gfx/work_buffer.h"

// Lays a width x height rectangle of source over destination, colour 0
// transparent. The destination position comes before the source position.
// Offsets wrap modulo 65,536: nothing is clipped.
void blit_transparent(const WorkBuffer& source, WorkBuffer& destination, uint16_t dest_x, uint16_t dest_y,
                      uint16_t src_x, uint16_t src_y, uint16_t width, uint16_t height);
