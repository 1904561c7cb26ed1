#include "platform/time/tick_thread.h"

#include "platform/time/time_model.h"

void TickThread::start(std::atomic<uint32_t>& counter, Clock::time_point origin, int64_t change,
                       int64_t counted_to) {
  stop();
  stopping_ = false;
  counter_ = &counter;
  origin_ = origin;
  change_ = change;
  counted_ = time_model::ticks_elapsed(change, counted_to);
  thread_ = std::thread([this] { run(); });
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

int64_t TickThread::hold() {
  const bool ticking = running();
  stop();
  // Read after the thread has ended: no wake-up of its can be later than this.
  const int64_t now = since_origin();
  if (ticking) count_to(now);
  return now;
}

int64_t TickThread::since_origin() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin_).count();
}

void TickThread::count_to(int64_t now) {
  const int64_t elapsed = time_model::ticks_elapsed(change_, now);
  if (elapsed > counted_) {
    counter_->fetch_add(static_cast<uint32_t>(elapsed - counted_));
    counted_ = elapsed;
  }
}

void TickThread::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto due = origin_ + std::chrono::nanoseconds(time_model::tick_time(change_, counted_ + 1));
    if (wake_.wait_until(lock, due, [this] { return stopping_; })) break;
    // A late wake-up adds every boundary that has passed, so the count keeps its phase.
    count_to(since_origin());
  }
}
