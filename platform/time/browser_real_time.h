#pragma once

#include <functional>
#include <utility>

#include "platform/time/real_time.h"

// Real time in the browser: no threads, so the ticks that have fallen are
// counted whenever the program sleeps, and a sleep hands the browser its turn.
// The page wakes the program at the time asked, not when a timer happens to
// fire, so that frames keep their budget.
class BrowserRealTime final : public RealTime {
 public:
  void start_ticks(std::atomic<uint32_t>& counter, Clock::time_point origin, int64_t change,
                   int64_t counted_to) override;
  void stop_ticks() override;
  int64_t hold_ticks() override;
  void sleep_until(Clock::time_point until) override { sleep(until, true); }
  void sleep_until_about(Clock::time_point until) override { sleep(until, false); }

  // Work that can wait for the program's idle time: done in a sleep that
  // leaves time for it, before the sleep, so that it never delays a wake-up.
  void set_idle_work(std::function<void()> work) { idle_work_ = std::move(work); }

 private:
  void sleep(Clock::time_point until, bool exact);
  int64_t since_origin() const;
  void count_ticks(int64_t now);

  std::atomic<uint32_t>* counter_ = nullptr;
  Clock::time_point origin_;
  int64_t change_ = 0;
  int64_t counted_ = 0;
  std::function<void()> idle_work_;
};

// Hands the browser its turn and goes on as soon as it has had it (a
// virtual-time run, which never waits for the clock).
void browser_yield();

// A program that does not sleep (unpaced) still lets the browser paint and
// take keys once a display refresh: called at each pass of the clock's waits.
void browser_take_turn_if_due();
