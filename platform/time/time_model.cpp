#include "platform/time/time_model.h"

namespace time_model {
namespace {

using wide = __int128;

// Division truncates toward zero, so -7 / 2 gives -3 and is lowered to -4.
int64_t floor_div(wide a, wide b) {
  wide q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return static_cast<int64_t>(q);
}

int64_t ceil_div(wide a, wide b) { return -floor_div(-a, b); }

// a x m / d rounded down or up, exactly: in 64 bits where the product fits,
// as the show's times do (in wasm a 128-bit division is a call of some
// hundred instructions), else in 128.
int64_t mul_floor_div(int64_t a, int64_t m, int64_t d) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, m, &product)) return floor_div(wide{a} * m, d);
  const int64_t q = product / d;
  return product % d != 0 && ((product < 0) != (d < 0)) ? q - 1 : q;
}

int64_t mul_ceil_div(int64_t a, int64_t m, int64_t d) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, m, &product)) return ceil_div(wide{a} * m, d);
  const int64_t q = product / d;
  return product % d != 0 && ((product < 0) == (d < 0)) ? q + 1 : q;
}

}  // namespace

int64_t refresh_time(int64_t k) { return mul_ceil_div(k, refresh_ns_numerator, refresh_ns_denominator); }

int64_t refresh_index(int64_t t) { return mul_floor_div(t, refresh_ns_denominator, refresh_ns_numerator); }

int64_t next_refresh_after(int64_t t) { return refresh_time(refresh_index(t) + 1); }

int64_t refresh_time_us(int64_t k) {
  // k x 14,368,000 / 1,007 us, rounded; the denominator is odd, so there are no exact halves.
  constexpr int64_t us_numerator = refresh_ns_numerator / 1000;
  return floor_div(wide{k} * us_numerator * 2 + refresh_ns_denominator, 2 * wide{refresh_ns_denominator});
}

int64_t tick_time(int64_t change, int64_t k) {
  return change + mul_ceil_div(k, tick_ns_numerator, tick_ns_denominator);
}

int64_t ticks_elapsed(int64_t change, int64_t t) {
  if (t <= change) return 0;
  return mul_floor_div(t - change, tick_ns_denominator, tick_ns_numerator);
}

int64_t frame_budget(int fps) { return fps <= 0 ? 0 : mul_ceil_div(ns_per_second, 1, fps); }

int64_t audio_frames_at(int64_t t, int rate) { return mul_floor_div(t, rate, ns_per_second); }

}  // namespace time_model

void VirtualClock::advance_to(int64_t t) {
  while (true) {
    const int64_t boundary = time_model::next_refresh_after(now_);
    if (boundary > t) break;
    move_to(boundary);
    if (hook_) hook_(time_model::refresh_index(boundary));
  }
  move_to(t);
}

void VirtualClock::move_to(int64_t t) {
  if (t <= now_) return;
  if (change_) {
    // Subtracting two totals counts a tick landing exactly on t now and not again on the next
    // move.
    const int64_t crossed =
        time_model::ticks_elapsed(*change_, t) - time_model::ticks_elapsed(*change_, now_);
    if (crossed > 0) ticks_.fetch_add(static_cast<uint32_t>(crossed));
  }
  now_ = t;
}

void VirtualClock::reset() {
  now_ = 0;
  change_.reset();
}
