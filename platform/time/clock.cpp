#include "platform/time/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/audio/audio_pump.h"
#include "platform/time/clock_control.h"
#include "platform/screen/display.h"
#include "platform/screen/window/display_window.h"
#include "platform/exit/exit.h"
#include "platform/machine/options.h"
#include "platform/capture/recorder.h"
#include "platform/time/tick_thread.h"
#include "platform/time/time_model.h"
#include "platform/capture/video_capture.h"

std::atomic<uint32_t> tick_counter{0};

namespace {

using SteadyClock = std::chrono::steady_clock;

struct ClockState {
  bool virtual_time = true;
  SteadyClock::time_point origin = SteadyClock::now();
  VirtualClock virtual_clock{tick_counter};
  TickThread ticker;
  int64_t last_frame_end = 0;
};

ClockState& state() {
  static ClockState s;
  return s;
}

// A virtual refresh: the audio up to it first, so the recorder's order probe
// hears the music as it stands at that instant.
void at_virtual_refresh(int64_t refresh) {
  audio_advance_to(time_model::refresh_time(refresh));
  if (display_is_open()) {
    recorder_at_refresh(refresh);
    video_at_refresh(refresh);
  }
}

// What a real-time wait does on its way: the window's events, silent
// output's rendering and a pending break.
void service_real_time() {
  pump_window_events();
  audio_advance_to(clock_now());
  check_break();
}

}  // namespace

void clock_start(bool virtual_time) {
  ClockState& s = state();
  s.ticker.stop();
  s.virtual_time = virtual_time;
  s.origin = SteadyClock::now();
  s.virtual_clock.reset();
  s.virtual_clock.set_refresh_hook(at_virtual_refresh);
  s.last_frame_end = 0;
}

void clock_stop() { state().ticker.stop(); }

void reset_clock() {
  clock_start(true);
  tick_counter.store(0);
}

bool clock_is_virtual() { return state().virtual_time; }

void clock_switch_to_real() {
  ClockState& s = state();
  if (!s.virtual_time) return;
  const int64_t now = s.virtual_clock.now();
  s.origin = SteadyClock::now() - std::chrono::nanoseconds(now);
  s.virtual_time = false;
  if (const auto change = s.virtual_clock.timer_change())
    s.ticker.start(tick_counter, s.origin, *change, now);
}

int64_t clock_now() {
  const ClockState& s = state();
  if (s.virtual_time) return s.virtual_clock.now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - s.origin).count();
}

void wait_until(int64_t t) {
  ClockState& s = state();
  if (s.virtual_time) {
    s.virtual_clock.advance_to(t);
    check_break();
    return;
  }
  // The picture is shown once per wait: it does not change while the
  // program waits. Within a refresh already shown, it waits for the next.
  bool shown = false;
  while (true) {
    if (!shown) shown = present_display();
    service_real_time();
    const int64_t now = clock_now();
    if (now >= t) return;
    const int64_t next = std::min(t, time_model::next_refresh_after(now));
    std::this_thread::sleep_until(s.origin + std::chrono::nanoseconds(next));
  }
}

void start_fast_timer() {
  ClockState& s = state();
  if (s.virtual_time) {
    s.virtual_clock.start_fast_timer();
  } else {
    s.ticker.start(tick_counter, s.origin, clock_now());
  }
}

void reset_tick_counter() { tick_counter.store(0); }

void delay_ms(uint32_t ms) {
  if (ms == 0) return;
  wait_until(clock_now() + int64_t{ms} * 1'000'000);
}

void end_of_frame() {
  ClockState& s = state();
  recorder_frame_shown();
  // A frame that overran its budget is not made up for: the next budget
  // starts from this frame's actual end.
  wait_until(std::max(clock_now(), s.last_frame_end + time_model::frame_budget(options().fps)));
  s.last_frame_end = clock_now();
}

double elapsed_seconds() { return static_cast<double>(clock_now()) / time_model::ns_per_second; }
