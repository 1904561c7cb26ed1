#pragma once

#include <cstdint>

#include "gfx/work_buffer.h"

// Scene 2: the flight through the tunnel of "tunna.pcx" with the overlay of
// "bounty.pcx" jumping about near the middle, until order 4.
void tunnel_scene();

// One frame: the tunnel into buffer5 under the clock, the overlay at a random
// place, a retrace wait, buffer5 onto the screen, buffer5 cleared.
void tunnel_frame();

// The same at one clock value t for the whole frame, eight pixels at a time.
void draw_tunnel_at(const WorkBuffer& depth, const WorkBuffer& angle, const WorkBuffer& texture,
                    WorkBuffer& frame, uint16_t t);

// The tunnel's upper half through the depth and angle tables, and its turn
// through 180 degrees about (160, 99.5) at 64,000 - p. read_clock gives the
// clock's low 16 bits and is asked once for every pixel, so a tick in mid-frame
// shifts the texture from that pixel on.
template <typename ReadClock>
void draw_tunnel(const WorkBuffer& depth, const WorkBuffer& angle, const WorkBuffer& texture,
                 WorkBuffer& frame, ReadClock read_clock) {
  for (uint16_t p = 0; p < picture_bytes / 2; ++p) {
    const uint16_t t = read_clock();
    // Summed over the whole 16-bit index: a carry out of the column moves a row down.
    const auto i = static_cast<uint16_t>(angle[p] * 256 + depth[p] + t);
    const uint8_t colour = texture[i];
    frame[p] = colour;
    frame[static_cast<uint16_t>(picture_bytes - p)] = colour;
  }
}
