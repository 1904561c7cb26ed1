#pragma once

#include <thread>

#include "platform/time/real_time.h"
#include "platform/time/tick_thread.h"

// The native machine's real time: a thread counts the ticks as the BIOS
// interrupt did, and the program's thread sleeps.
class ThreadedRealTime final : public RealTime {
 public:
  void start_ticks(std::atomic<uint32_t>& counter, Clock::time_point origin, int64_t change,
                   int64_t counted_to) override {
    ticks_.start(counter, origin, change, counted_to);
  }
  void stop_ticks() override { ticks_.stop(); }
  int64_t hold_ticks() override { return ticks_.hold(); }
  void sleep_until(Clock::time_point until) override { std::this_thread::sleep_until(until); }

 private:
  TickThread ticks_;
};
