#pragma once

#include <cstdint>

#include "platform/time/clock.h"
#include "sound/engine.h"
#include "sound/music.h"

// The order being played, asked without moving the music.
inline uint16_t playing_order() { return engine_music_order(255); }

// Draws frames until the poll after a frame reads end_order. Equality is the
// only test: an order that jumps past end_order runs on until it comes back.
// Whether it ever comes is looked at once the first frame is on the screen.
template <typename DrawFrame>
void run_scene_until(uint16_t end_order, DrawFrame draw_frame) {
  draw_frame();
  end_of_frame();
  expect_end_order(end_order);
  while (poll_end_order() != end_order) {
    draw_frame();
    end_of_frame();
  }
}
