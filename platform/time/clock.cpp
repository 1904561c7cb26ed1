#include "platform/time/clock.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "platform/exit/exit.h"
#include "platform/time/clock_control.h"
#include "platform/time/clock_events.h"
#include "platform/time/real_time.h"
#include "platform/time/time_model.h"

std::atomic<uint32_t> tick_counter{0};

namespace {

using SteadyClock = std::chrono::steady_clock;

struct ClockState {
  bool virtual_time = true;
  SteadyClock::time_point origin = SteadyClock::now();
  VirtualClock virtual_clock{tick_counter};
  // Real time's sleeps and ticks; none: the clock stays virtual.
  std::unique_ptr<RealTime> real;
  int64_t last_frame_end = 0;
  int64_t time_waited = 0;
  // The frame being drawn has said it is on the screen.
  bool frame_shown = false;
  int fps = 35;
  ClockHold hold = ClockHold::running;
  // Stepping: the time at which the clock pauses again.
  int64_t step_end = 0;
  // Real time: the time that stands while paused, and the timer change (none: no ticks yet).
  int64_t held_at = 0;
  std::optional<int64_t> real_timer_change;
};

struct ClockListeners {
  std::vector<std::function<void(int64_t)>> virtual_refresh;
  std::function<bool()> presenter;
  std::vector<std::function<void()>> real_time_wait;
  std::vector<std::function<void()>> frame_shown;
  std::vector<std::function<void(ClockHold)>> hold_changed;
  std::vector<std::function<void()>> virtual_hold;
};

ClockState& state() {
  static ClockState s;
  return s;
}

ClockListeners& listeners() {
  static ClockListeners l;
  return l;
}

void at_virtual_refresh(int64_t refresh) {
  for (const auto& listener : listeners().virtual_refresh) listener(refresh);
}

// The picture does not change while the program waits: true once shown.
bool present() {
  const auto& presenter = listeners().presenter;
  return !presenter || presenter();
}

// What a real-time wait does on its way, and a pending break.
void service_real_time() {
  for (const auto& listener : listeners().real_time_wait) listener();
  check_break();
}

void stop_ticks() {
  if (state().real) state().real->stop_ticks();
}

void set_hold(ClockHold hold) {
  state().hold = hold;
  for (const auto& listener : listeners().hold_changed) listener(hold);
}

void pause_clock() {
  ClockState& s = state();
  if (!s.virtual_time) s.held_at = s.real_timer_change ? s.real->hold_ticks() : clock_now();
  set_hold(ClockHold::paused);
}

// Running or stepping, from wherever the clock stood.
void run_clock(ClockHold hold) {
  ClockState& s = state();
  if (!s.virtual_time && s.hold == ClockHold::paused) {
    // Real time goes on from the time that stood: the paused span never passed.
    s.origin = SteadyClock::now() - std::chrono::nanoseconds(s.held_at);
    if (s.real_timer_change) s.real->start_ticks(tick_counter, s.origin, *s.real_timer_change, s.held_at);
  }
  set_hold(hold);
}

void end_step_if_due() {
  const ClockState& s = state();
  if (s.hold == ClockHold::stepping && clock_now() >= s.step_end) pause_clock();
}

// Virtual time stands while its hold listeners keep it paused.
void hold_virtual_time() {
  while (state().hold == ClockHold::paused) {
    if (listeners().virtual_hold.empty()) {
      run_clock(ClockHold::running);
      return;
    }
    for (const auto& listener : listeners().virtual_hold) listener();
    check_break();
  }
}

void wait_virtual(int64_t t) {
  ClockState& s = state();
  // A refresh at a time, so that a pause taken there holds the time at it.
  while (true) {
    hold_virtual_time();
    const int64_t now = s.virtual_clock.now();
    if (now >= t) break;
    int64_t next = std::min(t, time_model::next_refresh_after(now));
    if (s.hold == ClockHold::stepping) next = std::min(next, s.step_end);
    s.virtual_clock.advance_to(next);
    end_step_if_due();
  }
  check_break();
}

}  // namespace

void clock_start(bool virtual_time) {
  ClockState& s = state();
  stop_ticks();
  s.virtual_time = virtual_time || !s.real;
  s.origin = SteadyClock::now();
  s.virtual_clock.reset();
  s.virtual_clock.set_refresh_hook(at_virtual_refresh);
  s.last_frame_end = 0;
  s.time_waited = 0;
  s.frame_shown = false;
  s.hold = ClockHold::running;
  s.real_timer_change.reset();
}

void clock_stop() { stop_ticks(); }

void use_real_time(std::unique_ptr<RealTime> real) {
  stop_ticks();
  state().real = std::move(real);
}

void set_frame_rate(int fps) { state().fps = fps; }

void reset_clock() {
  clock_start(true);
  state().fps = 35;
  tick_counter.store(0);
}

bool clock_is_virtual() { return state().virtual_time; }

void clock_switch_to_real() {
  ClockState& s = state();
  if (!s.virtual_time || !s.real) return;
  const int64_t now = s.virtual_clock.now();
  s.origin = SteadyClock::now() - std::chrono::nanoseconds(now);
  s.virtual_time = false;
  s.real_timer_change = s.virtual_clock.timer_change();
  if (s.real_timer_change) s.real->start_ticks(tick_counter, s.origin, *s.real_timer_change, now);
}

int64_t clock_now() {
  const ClockState& s = state();
  if (s.virtual_time) return s.virtual_clock.now();
  if (s.hold == ClockHold::paused) return s.held_at;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - s.origin).count();
}

void wait_until(int64_t t) {
  ClockState& s = state();
  const int64_t start = clock_now();
  if (s.virtual_time) {
    wait_virtual(t);
    s.time_waited += std::max<int64_t>(0, t - start);
    return;
  }
  // Within a refresh already shown, the picture waits for the next.
  bool shown = false;
  while (true) {
    if (!shown) shown = present();
    service_real_time();
    end_step_if_due();
    if (s.hold == ClockHold::paused) {
      // The window's events go on being handled, at the refresh rate.
      s.real->sleep_until(SteadyClock::now() + std::chrono::nanoseconds(time_model::refresh_time(1)));
      continue;
    }
    const int64_t now = clock_now();
    if (now >= t) {
      s.time_waited += now - start;
      return;
    }
    int64_t next = std::min(t, time_model::next_refresh_after(now));
    if (s.hold == ClockHold::stepping) next = std::min(next, s.step_end);
    s.real->sleep_until(s.origin + std::chrono::nanoseconds(next));
  }
}

ClockHold clock_hold() { return state().hold; }

void clock_toggle_pause() {
  if (state().hold == ClockHold::running) {
    pause_clock();
  } else {
    run_clock(ClockHold::running);
  }
}

void clock_step_frame() {
  ClockState& s = state();
  if (s.hold != ClockHold::paused) return;
  s.step_end = clock_now() + (s.fps > 0 ? time_model::frame_budget(s.fps) : time_model::refresh_time(1));
  run_clock(ClockHold::stepping);
}

void start_fast_timer() {
  ClockState& s = state();
  if (s.virtual_time) {
    s.virtual_clock.start_fast_timer();
  } else {
    s.real_timer_change = clock_now();
    s.real->start_ticks(tick_counter, s.origin, *s.real_timer_change, 0);
  }
}

void reset_tick_counter() { tick_counter.store(0); }

void delay_ms(uint32_t ms) {
  if (ms == 0) return;
  wait_until(clock_now() + int64_t{ms} * 1'000'000);
}

void frame_on_screen() {
  ClockState& s = state();
  if (s.frame_shown) return;
  s.frame_shown = true;
  for (const auto& listener : listeners().frame_shown) listener();
}

void end_of_frame() {
  ClockState& s = state();
  frame_on_screen();
  s.frame_shown = false;
  // A frame that overran its budget is not made up for: the next budget
  // starts from this frame's actual end. One that kept it ends when it was
  // due, however late the wait woke (a loaded machine, a browser's coarse
  // timers and clock), so that late wake-ups do not add up; one woken later
  // than a whole budget starts afresh rather than rush to catch up.
  const int64_t budget = time_model::frame_budget(s.fps);
  const int64_t due = s.last_frame_end + budget;
  const bool kept = clock_now() <= due;
  wait_until(std::max(clock_now(), due));
  const int64_t end = clock_now();
  s.last_frame_end = kept && end - due < std::max<int64_t>(budget, 1) ? due : end;
}

int64_t clock_time_waited() { return state().time_waited; }

double elapsed_seconds() { return static_cast<double>(clock_now()) / time_model::ns_per_second; }

void on_virtual_refresh(std::function<void(int64_t refresh)> listener) {
  listeners().virtual_refresh.push_back(std::move(listener));
}

void set_presenter(std::function<bool()> presenter) { listeners().presenter = std::move(presenter); }

void on_real_time_wait(std::function<void()> listener) {
  listeners().real_time_wait.push_back(std::move(listener));
}

void on_frame_shown(std::function<void()> listener) {
  listeners().frame_shown.push_back(std::move(listener));
}

void on_hold_changed(std::function<void(ClockHold hold)> listener) {
  listeners().hold_changed.push_back(std::move(listener));
}

void on_virtual_hold(std::function<void()> listener) {
  listeners().virtual_hold.push_back(std::move(listener));
}

void detach_clock_listeners() { listeners() = ClockListeners{}; }
