#pragma once

#include <cstdint>
#include <functional>

// What a viewer can do to the running show, whichever device the key came
// from: the window's keys, the page's keys and buttons, the terminal's
// signals and the tests' key script all become these, and one function of
// the machine applies them.
enum class ShowControl {
  break_show,  // the break ending: Esc, Ctrl-C, the window closed
  pause,       // pauses the clock, or lets it run again
  step,        // while paused, one frame on
  fullscreen,  // the window in and out of desktop fullscreen
  screenshot,  // the frame shown, as a PNG
  overlay,     // the figures over the picture, on or off
  // The seeks a video player's keys make: 5 s back and on (Left, Right), 10 s
  // (J, L), the start (Home, 0), a tenth of the show to nine tenths (1 to 9),
  // and while paused one frame back (,).
  seek_back,
  seek_forward,
  seek_back_far,
  seek_forward_far,
  seek_start,
  seek_10_percent,
  seek_20_percent,
  seek_30_percent,
  seek_40_percent,
  seek_50_percent,
  seek_60_percent,
  seek_70_percent,
  seek_80_percent,
  seek_90_percent,
  frame_back,
  // What is heard: M mutes and unmutes, Up and Down step the volume.
  mute,
  volume_up,
  volume_down,
  // A seek to a moment of the show (a click on the timeline): the request's `at`.
  seek_to,
};

// A control as a device hands it on; only seek_to carries a moment, in ns of show time.
struct ShowRequest {
  ShowRequest(ShowControl c, int64_t moment = 0)
      : control(c), at(moment) {}  // NOLINT: a control is a request
  ShowControl control;
  int64_t at;
};

// Where a device hands the controls its events stand for.
using ShowControls = std::function<void(ShowRequest)>;
