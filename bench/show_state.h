#pragma once

#include <optional>

#include "demo/demo_state.h"
#include "gfx/graphics_state.h"
#include "platform/machine/machine.h"
#include "platform/time/clock.h"

// The program's state as the show has it, on a fresh headless machine:
// virtual time, so that the retrace and the picture scene's delay cost no
// wall time, and all five buffers.
inline void start_show_state() {
  static std::optional<Machine> machine;
  machine.reset();
  Options headless;
  headless.headless = true;
  machine.emplace(headless);
  reset_graphics_state();
  reset_demo_state();
  start_fast_timer();
  allocate_buffer1();
  allocate_buffer2();
  allocate_buffer3();
  allocate_buffer4();
  allocate_buffer5();
}
