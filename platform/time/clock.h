#pragma once

#include <atomic>
#include <cstdint>

// The timer tick count the scenes use as their clock, in the BIOS's data of
// the machine that runs. After the timer change tick k falls at
// t_change + k x 43,690 / 1,193,182 s (27.31 ticks a second).
struct TickCounter {
  uint32_t load(std::memory_order order = std::memory_order_seq_cst) const;
  void store(uint32_t value) const;
};
inline constexpr TickCounter tick_counter{};

// The timer-rate change: ticks count at 27.31 Hz from now on.
void start_fast_timer();

// Restarts the count at 0 in one atomic store; the tick phase is kept.
void reset_tick_counter();

// Waits ms milliseconds: a real sleep, or an advance of virtual time.
void delay_ms(uint32_t ms);

// The frame being drawn is whole on the screen now, though it goes on (it
// waits after it is shown): the refreshes from here on show it.
void frame_on_screen();

// The end of one drawn frame: it is on the screen, if it has not said so
// before, the display is presented and the frame is paced to --fps (it holds
// until 1/fps after the previous frame's end).
void end_of_frame();

// Seconds since the program started, on the clock in use (real or virtual).
double elapsed_seconds();
