#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/time/clock_control.h"
#include "platform/time/real_time.h"
#include "platform/time/time_model.h"

// The machine's clock: the timer's tick count, the time origin, the current
// time in ns since it (virtual, or real where a RealTime is given), the waits
// that move it, the viewer's hold on it, and whoever hears it. The free
// functions of clock.h, clock_control.h and clock_events.h ask the current
// machine's clock.
class Ending;

class MachineClock {
 public:
  // The ending of the machine it belongs to: its waits end the program at a
  // pending break, and unwind the show at a seek.
  explicit MachineClock(Ending& ending) : ending_(ending) {}
  ~MachineClock() { stop(); }
  MachineClock(const MachineClock&) = delete;
  MachineClock& operator=(const MachineClock&) = delete;

  std::atomic<uint32_t>& ticks() { return ticks_; }

  void use_real_time(std::unique_ptr<RealTime> real);
  void start(bool virtual_time);
  void stop();
  // Back to the program's start in virtual time, for a show that starts again
  // inside the program: no ticks and no timer change, running, nothing waited.
  void restart();
  void set_frame_rate(int fps) { fps_ = fps; }
  int frame_rate() const { return fps_; }
  bool is_virtual() const { return virtual_time_; }
  void switch_to_real();
  int64_t now() const;
  void wait_until(int64_t t) { wait(t, true); }

  ClockHold hold() const { return hold_; }
  void toggle_pause();
  void step_frame();
  // The system the program runs under holds the clock (a browser freezing or
  // hiding the page) or lets it go. Real time pauses as the viewer's pause
  // holds it, and runs on when the hold ends; a pause the viewer took stays
  // theirs, and one they end during the hold stays ended.
  void hold_for_host(bool held);
  int64_t time_waited() const { return time_waited_; }
  // When the frame being drawn began: the end of the one before it.
  int64_t frame_start() const { return last_frame_end_; }

  void start_fast_timer();
  void frame_on_screen();
  void end_of_frame();

  void on_virtual_refresh(std::function<void(int64_t)> listener) {
    listeners_.virtual_refresh.push_back(std::move(listener));
  }
  void set_presenter(std::function<bool()> presenter) { listeners_.presenter = std::move(presenter); }
  void on_real_time_wait(std::function<void()> listener) {
    listeners_.real_time_wait.push_back(std::move(listener));
  }
  void on_frame_shown(std::function<void()> listener) {
    listeners_.frame_shown.push_back(std::move(listener));
  }
  void on_hold_changed(std::function<void(ClockHold)> listener) {
    listeners_.hold_changed.push_back(std::move(listener));
  }
  void on_virtual_hold(std::function<void()> listener) {
    listeners_.virtual_hold.push_back(std::move(listener));
  }

 private:
  using SteadyClock = std::chrono::steady_clock;

  // As wait_until; the wake-up at t need not be exact where a late one costs
  // nothing.
  void wait(int64_t t, bool exact);

  struct Listeners {
    std::vector<std::function<void(int64_t)>> virtual_refresh;
    std::function<bool()> presenter;
    std::vector<std::function<void()>> real_time_wait;
    std::vector<std::function<void()>> frame_shown;
    std::vector<std::function<void(ClockHold)>> hold_changed;
    std::vector<std::function<void()>> virtual_hold;
  };

  void at_virtual_refresh(int64_t refresh);
  bool present();
  void service_real_time();
  void set_hold(ClockHold hold);
  void pause();
  void run(ClockHold hold);
  void end_step_if_due();
  void hold_virtual_time();
  void wait_virtual(int64_t t);

  // What a wait checks on its way.
  void check_endings();

  Ending& ending_;
  // The BIOS's count of timer interrupts, as the scenes read it.
  std::atomic<uint32_t> ticks_{0};
  bool virtual_time_ = true;
  SteadyClock::time_point origin_ = SteadyClock::now();
  VirtualClock virtual_clock_{ticks_};
  // Real time's sleeps and ticks; none: the clock stays virtual.
  std::unique_ptr<RealTime> real_;
  int64_t last_frame_end_ = 0;
  int64_t time_waited_ = 0;
  // The frame being drawn has said it is on the screen.
  bool frame_shown_ = false;
  int fps_ = 35;
  ClockHold hold_ = ClockHold::running;
  // The pause is the host's, not the viewer's.
  bool host_holds_ = false;
  // Stepping: the time at which the clock pauses again.
  int64_t step_end_ = 0;
  // Real time: the time that stands while paused, and the timer change (none: no ticks yet).
  int64_t held_at_ = 0;
  std::optional<int64_t> real_timer_change_;
  Listeners listeners_;
};
