#include "platform/time/tick_thread.h"

#include "platform/time/time_model.h"

void TickThread::start(std::atomic<uint32_t>& counter, Clock::time_point origin, int64_t change,
                       int64_t counted_to) {
  stop();
  stopping_ = false;
  const int64_t counted = time_model::ticks_elapsed(change, counted_to);
  thread_ = std::thread([this, &counter, origin, change, counted] { run(counter, origin, change, counted); });
}

void TickThread::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TickThread::run(std::atomic<uint32_t>& counter, Clock::time_point origin, int64_t change,
                     int64_t counted) {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto due = origin + std::chrono::nanoseconds(time_model::tick_time(change, counted + 1));
    if (wake_.wait_until(lock, due, [this] { return stopping_; })) break;
    // A late wake-up adds every boundary that has passed, so the count keeps its phase.
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin).count();
    const int64_t elapsed = time_model::ticks_elapsed(change, now);
    if (elapsed > counted) {
      counter.fetch_add(static_cast<uint32_t>(elapsed - counted));
      counted = elapsed;
    }
  }
}
