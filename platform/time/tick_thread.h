#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// The timer interrupt in real time: a thread that adds 1 to the counter at
// every tick boundary after the timer change, as the BIOS did.
class TickThread {
 public:
  using Clock = std::chrono::steady_clock;

  TickThread() = default;
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;
  ~TickThread() { stop(); }

  // Ticks fall at change + k x the tick period (k = 1, 2, ...), change being
  // a time in ns since origin; those up to `counted_to` are already in the
  // counter (a count handed over from virtual time). A running thread is stopped first.
  void start(std::atomic<uint32_t>& counter, Clock::time_point origin, int64_t change,
             int64_t counted_to = 0);
  void stop();
  // Stops a running thread with every boundary up to now counted (a wake-up
  // still due is not lost); returns now in ns since the origin.
  int64_t hold();
  bool running() const { return thread_.joinable(); }

 private:
  void run();
  // Adds the boundaries up to `now` not yet counted.
  void count_to(int64_t now);
  int64_t since_origin() const;

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  // The thread's own while it runs, the caller's once it is stopped.
  std::atomic<uint32_t>* counter_ = nullptr;
  Clock::time_point origin_;
  int64_t change_ = 0;
  int64_t counted_ = 0;
};
