#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// How real time passes where the program runs: its sleeps, and the timer
// interrupt's ticks after the rate change. The machine picks one for a run
// that may go real.
class RealTime {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~RealTime() = default;
  // Ticks fall at change + k x the tick period (k = 1, 2, ...), change being a
  // time in ns since origin; those up to `counted_to` are already in the
  // counter (a count handed over from virtual time). Running ticks are stopped first.
  virtual void start_ticks(std::atomic<uint32_t>& counter, Clock::time_point origin, int64_t change,
                           int64_t counted_to) = 0;
  virtual void stop_ticks() = 0;
  // Stops the ticks with every boundary up to now in the counter, and returns
  // now in ns since the ticks' origin: start_ticks counted to it goes on exactly.
  virtual int64_t hold_ticks() = 0;
  // Holds the program until `until`.
  virtual void sleep_until(Clock::time_point until) = 0;
  // The same where a wake-up a little late costs nothing (the frames' pacing
  // takes it up): where waking exactly on time costs more (the browser's), it
  // may wake up to about a millisecond late.
  virtual void sleep_until_about(Clock::time_point until) { sleep_until(until); }
};
