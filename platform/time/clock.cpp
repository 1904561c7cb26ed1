#include "platform/time/clock.h"

#include <algorithm>
#include <chrono>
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
};

struct ClockListeners {
  std::vector<std::function<void(int64_t)>> virtual_refresh;
  std::function<bool()> presenter;
  std::vector<std::function<void()>> real_time_wait;
  std::vector<std::function<void()>> frame_shown;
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
  if (const auto change = s.virtual_clock.timer_change())
    s.real->start_ticks(tick_counter, s.origin, *change, now);
}

int64_t clock_now() {
  const ClockState& s = state();
  if (s.virtual_time) return s.virtual_clock.now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - s.origin).count();
}

void wait_until(int64_t t) {
  ClockState& s = state();
  const int64_t start = clock_now();
  if (s.virtual_time) {
    s.virtual_clock.advance_to(t);
    s.time_waited += std::max<int64_t>(0, t - start);
    check_break();
    return;
  }
  // Within a refresh already shown, the picture waits for the next.
  bool shown = false;
  while (true) {
    if (!shown) shown = present();
    service_real_time();
    const int64_t now = clock_now();
    if (now >= t) {
      s.time_waited += now - start;
      return;
    }
    const int64_t next = std::min(t, time_model::next_refresh_after(now));
    s.real->sleep_until(s.origin + std::chrono::nanoseconds(next));
  }
}

void start_fast_timer() {
  ClockState& s = state();
  if (s.virtual_time) {
    s.virtual_clock.start_fast_timer();
  } else {
    s.real->start_ticks(tick_counter, s.origin, clock_now(), 0);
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
  // starts from this frame's actual end.
  wait_until(std::max(clock_now(), s.last_frame_end + time_model::frame_budget(s.fps)));
  s.last_frame_end = clock_now();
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

void detach_clock_listeners() { listeners() = ClockListeners{}; }
