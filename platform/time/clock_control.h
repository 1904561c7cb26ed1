#pragma once

#include <cstdint>
#include <memory>

#include "platform/time/real_time.h"

// The machine's side of the clock: the time origin, the current time in ns
// since it, and the waits that move it. Each asks the clock of the machine
// that runs.

// How real time passes here; without one the clock is always virtual.
void use_real_time(std::unique_ptr<RealTime> real);

// Sets the origin to now and picks the clock: virtual or real.
void clock_start(bool virtual_time);
// Stops the timer thread (real time).
void clock_stop();
// The machine's speed: end_of_frame holds each frame to 1/fps (0: no pacing).
void set_frame_rate(int fps);

bool clock_is_virtual();

// From virtual time to real time at this instant: the time goes on from where
// it stands, and the timer ticks keep their phase and count.
void clock_switch_to_real();
int64_t clock_now();

// Holds until time t: in real time it sleeps, presenting the display and
// handling window events at each refresh; in virtual time it moves the time,
// sampling every refresh on the way. Either way a pending break ends here,
// and a paused clock holds the wait where it stands.
void wait_until(int64_t t);

// The viewer's hold on the show. Paused, the clock stands (its time and the
// ticks) until it runs again; a step lets one frame's budget of time pass (one
// refresh when unpaced), then pauses again. The show itself never sees it:
// only its waits last longer.
enum class ClockHold { running, paused, stepping };
ClockHold clock_hold();
// Pauses a running clock; a paused or stepping one runs on.
void clock_toggle_pause();
// While paused: one step. Otherwise nothing.
void clock_step_frame();

// The time spent in wait_until since the clock started, in ns: what the
// show did not spend computing (in real time it includes the presenting and
// the window's events, done during the waits).
int64_t clock_time_waited();
