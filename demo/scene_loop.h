#pragma once

#include <cstdint>

#include "platform/time/clock.h"
#include "sound/engine.h"

// The order being played, asked without moving the music.
inline uint16_t playing_order() { return engine_music_order(255); }

// Draws frames until the poll after a frame reads end_order. Equality is the
// only test: an order that jumps past end_order runs on until it comes back.
template <typename DrawFrame>
void run_scene_until(uint16_t end_order, DrawFrame draw_frame) {
  do {
    draw_frame();
    end_of_frame();
  } while (playing_order() != end_order);
}
