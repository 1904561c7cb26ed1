#pragma once

#include <cstdint>

// The demo's program-wide variables, in one place.
struct DemoState {
  uint32_t random_state = 0;     // the generator; never seeded, so every run draws the same
  int32_t wave_accumulator = 0;  // running sum of the sine samples of the sway and the sky
  uint8_t depth_step = 0;        // the swaying tunnel's travel, wrapping at 256
};

DemoState& demo_state();
// Back to the program's start (for tests).
void reset_demo_state();
