#include "platform/time/machine_clock.h"

#include <algorithm>

#include "platform/exit/ending.h"

// A pending break ends the program here; a seek asked for unwinds the show from here.
void MachineClock::check_endings() {
  ending_.check_break();
  ending_.check_show_restart();
}

void MachineClock::at_virtual_refresh(int64_t refresh) {
  for (const auto& listener : listeners_.virtual_refresh) listener(refresh);
}

// The picture does not change while the program waits: true once shown.
bool MachineClock::present() { return !listeners_.presenter || listeners_.presenter(); }

// What a real-time wait does on its way, and a pending break.
void MachineClock::service_real_time() {
  for (const auto& listener : listeners_.real_time_wait) listener();
  check_endings();
}

void MachineClock::set_hold(ClockHold hold) {
  hold_ = hold;
  for (const auto& listener : listeners_.hold_changed) listener(hold);
}

void MachineClock::pause() {
  if (!virtual_time_) held_at_ = real_timer_change_ ? real_->hold_ticks() : now();
  set_hold(ClockHold::paused);
}

// Running or stepping, from wherever the clock stood.
void MachineClock::run(ClockHold hold) {
  if (!virtual_time_ && hold_ == ClockHold::paused) {
    // Real time goes on from the time that stood: the paused span never passed.
    origin_ = SteadyClock::now() - std::chrono::nanoseconds(held_at_);
    if (real_timer_change_) real_->start_ticks(ticks_, origin_, *real_timer_change_, held_at_);
  }
  set_hold(hold);
}

void MachineClock::end_step_if_due() {
  if (hold_ == ClockHold::stepping && now() >= step_end_) pause();
}

// Virtual time stands while its hold listeners keep it paused.
void MachineClock::hold_virtual_time() {
  while (hold_ == ClockHold::paused) {
    if (listeners_.virtual_hold.empty()) {
      run(ClockHold::running);
      return;
    }
    for (const auto& listener : listeners_.virtual_hold) listener();
    check_endings();
  }
}

// A refresh at a time, so that a pause taken there holds the time at it. A
// refresh's listener may turn the clock real (a show that starts at a later
// moment goes live there): the wait then goes on in real time.
void MachineClock::wait_virtual(int64_t t) {
  while (virtual_time_) {
    hold_virtual_time();
    const int64_t current = virtual_clock_.now();
    if (current >= t) break;
    int64_t next = std::min(t, time_model::next_refresh_after(current));
    if (hold_ == ClockHold::stepping) next = std::min(next, step_end_);
    virtual_clock_.advance_to(next);
    end_step_if_due();
  }
  check_endings();
}

void MachineClock::start(bool virtual_time) {
  stop();
  virtual_time_ = virtual_time || !real_;
  origin_ = SteadyClock::now();
  virtual_clock_.reset();
  virtual_clock_.set_refresh_hook([this](int64_t refresh) { at_virtual_refresh(refresh); });
  last_frame_end_ = 0;
  time_waited_ = 0;
  frame_shown_ = false;
  hold_ = ClockHold::running;
  real_timer_change_.reset();
}

void MachineClock::restart() {
  stop();
  virtual_time_ = true;
  virtual_clock_.reset();
  ticks_.store(0);
  last_frame_end_ = 0;
  time_waited_ = 0;
  frame_shown_ = false;
  // The run-up does not stand still; the machine pauses again where it goes live.
  hold_ = ClockHold::running;
  host_holds_ = false;
  real_timer_change_.reset();
}

void MachineClock::stop() {
  if (real_) real_->stop_ticks();
}

void MachineClock::use_real_time(std::unique_ptr<RealTime> real) {
  stop();
  real_ = std::move(real);
}

void MachineClock::switch_to_real() {
  if (!virtual_time_ || !real_) return;
  const int64_t current = virtual_clock_.now();
  origin_ = SteadyClock::now() - std::chrono::nanoseconds(current);
  virtual_time_ = false;
  real_timer_change_ = virtual_clock_.timer_change();
  if (real_timer_change_) real_->start_ticks(ticks_, origin_, *real_timer_change_, current);
}

int64_t MachineClock::now() const {
  if (virtual_time_) return virtual_clock_.now();
  if (hold_ == ClockHold::paused) return held_at_;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - origin_).count();
}

void MachineClock::wait(int64_t t, bool exact) {
  const int64_t start = now();
  if (virtual_time_) {
    wait_virtual(t);
    if (virtual_time_) {
      time_waited_ += std::max<int64_t>(0, t - start);
      return;
    }
  }
  // Within a refresh already shown, the picture waits for the next.
  bool shown = false;
  while (true) {
    if (!shown) shown = present();
    service_real_time();
    end_step_if_due();
    if (hold_ == ClockHold::paused) {
      // The window's events go on being handled, at the refresh rate.
      real_->sleep_until_about(SteadyClock::now() + std::chrono::nanoseconds(time_model::refresh_time(1)));
      continue;
    }
    const int64_t current = now();
    if (current >= t) {
      time_waited_ += current - start;
      return;
    }
    int64_t next = std::min(t, time_model::next_refresh_after(current));
    if (hold_ == ClockHold::stepping) next = std::min(next, step_end_);
    const auto until = origin_ + std::chrono::nanoseconds(next);
    if (exact) {
      real_->sleep_until(until);
    } else {
      real_->sleep_until_about(until);
    }
  }
}

void MachineClock::toggle_pause() {
  if (hold_ == ClockHold::running) {
    pause();
  } else {
    run(ClockHold::running);
  }
}

void MachineClock::hold_for_host(bool held) {
  if (virtual_time_) return;
  if (held) {
    if (host_holds_ || hold_ != ClockHold::running) return;
    toggle_pause();
    host_holds_ = true;
  } else if (host_holds_) {
    host_holds_ = false;
    if (hold_ == ClockHold::paused) toggle_pause();
  }
}

void MachineClock::step_frame() {
  if (hold_ != ClockHold::paused) return;
  step_end_ = now() + (fps_ > 0 ? time_model::frame_budget(fps_) : time_model::refresh_time(1));
  run(ClockHold::stepping);
}

void MachineClock::start_fast_timer() {
  if (virtual_time_) {
    virtual_clock_.start_fast_timer();
  } else {
    real_timer_change_ = now();
    real_->start_ticks(ticks_, origin_, *real_timer_change_, 0);
  }
}

void MachineClock::frame_on_screen() {
  if (frame_shown_) return;
  frame_shown_ = true;
  for (const auto& listener : listeners_.frame_shown) listener();
}

void MachineClock::end_of_frame() {
  frame_on_screen();
  frame_shown_ = false;
  // A frame that overran its budget is not made up for: the next budget
  // starts from this frame's actual end. One that kept it ends when it was
  // due, however late the wait woke (a loaded machine, a browser's coarse
  // timers and clock), so that late wake-ups do not add up; one woken later
  // than a whole budget starts afresh rather than rush to catch up.
  const int64_t budget = time_model::frame_budget(fps_);
  const int64_t due = last_frame_end_ + budget;
  const bool kept = now() <= due;
  // The end of a frame that kept its budget is counted from when it was due.
  wait(std::max(now(), due), !kept);
  const int64_t end = now();
  last_frame_end_ = kept && end - due < std::max<int64_t>(budget, 1) ? due : end;
}
