#pragma once

#include <cstdint>
#include <functional>

#include "platform/time/clock_control.h"

// What the clock publishes. It calls no device itself: the machine attaches
// whoever wants to hear of a refresh, a wait or the end of a frame, in the
// order they are to hear it.

// Virtual time: the time stands at a refresh boundary on its way forward (the
// refresh's index). What samples the display samples it here.
void on_virtual_refresh(std::function<void(int64_t refresh)> listener);

// Real time: shows the picture once per wait, at the wait's start or, when
// that refresh has been shown already, at the next. True once shown.
void set_presenter(std::function<bool()> presenter);

// Real time: every pass of a wait (its start and each refresh boundary on the
// way), after the presenter: the window's events, silent output's rendering.
void on_real_time_wait(std::function<void()> listener);

// One frame of the scene is on the screen: frame_on_screen, or else its end
// (before it is paced).
void on_frame_shown(std::function<void()> listener);

// The hold changed: paused, stepping, or running again.
void on_hold_changed(std::function<void(ClockHold hold)> listener);

// Virtual time, while paused: every pass of the hold. Nothing else can end it
// then, so a listener must (a hold with none ends at once).
void on_virtual_hold(std::function<void()> listener);
