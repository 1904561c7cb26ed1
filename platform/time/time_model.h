#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

// Exact time arithmetic of the machine. Time is an integer count of
// nanoseconds since the time origin; boundaries are computed from their
// index, never accumulated, so they do not drift.
namespace time_model {

constexpr int64_t ns_per_second = 1'000'000'000;

// One VGA refresh: 800 x 449 dots at 25,175,000 Hz = 14,368,000,000 / 1,007 ns.
constexpr int64_t refresh_ns_numerator = 14'368'000'000;
constexpr int64_t refresh_ns_denominator = 1'007;

// One timer tick after the rate change: 43,690 clocks at 1,193,182 Hz.
constexpr int64_t tick_ns_numerator = 43'690LL * ns_per_second;
constexpr int64_t tick_ns_denominator = 1'193'182;

// The time of refresh k (refresh 0 at the origin), rounded up to the next ns.
int64_t refresh_time(int64_t k);
// The index of the latest refresh at or before t.
int64_t refresh_index(int64_t t);
// The first refresh boundary strictly after t.
int64_t next_refresh_after(int64_t t);
// The time of refresh k since the origin in microseconds, rounded to nearest.
int64_t refresh_time_us(int64_t k);

// The time of tick k after a timer change at `change`, rounded up to the next ns.
int64_t tick_time(int64_t change, int64_t k);
// How many ticks have fallen in (change, t]; 0 before the change.
int64_t ticks_elapsed(int64_t change, int64_t t);

// The time budget of one frame at fps frames a second (rounded up to the ns).
int64_t frame_budget(int fps);

// How many audio frames at `rate` lie in [0, t): floor(t x rate).
int64_t audio_frames_at(int64_t t, int rate);

}  // namespace time_model

// Virtual time: it moves only when told to. On the way to a new time it stops
// at every refresh boundary, counts the ticks up to it into the counter and
// runs the refresh hook, so whatever the hook samples sees that instant.
class VirtualClock {
 public:
  using RefreshHook = std::function<void(int64_t refresh)>;

  explicit VirtualClock(std::atomic<uint32_t>& ticks) : ticks_(ticks) {}

  int64_t now() const { return now_; }
  void set_refresh_hook(RefreshHook hook) { hook_ = std::move(hook); }

  // The timer change: ticks fall from now on.
  void start_fast_timer() { change_ = now_; }
  // The time of the timer change, if it has come.
  std::optional<int64_t> timer_change() const { return change_; }

  // Moves time forward to t (a t at or before now changes nothing).
  void advance_to(int64_t t);

  // Back to the origin with no timer change (the counter is left alone).
  void reset();

 private:
  void move_to(int64_t t);

  std::atomic<uint32_t>& ticks_;
  int64_t now_ = 0;
  std::optional<int64_t> change_;
  RefreshHook hook_;
};
