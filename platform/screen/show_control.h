#pragma once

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
};

// Where a device hands the controls its events stand for.
using ShowControls = std::function<void(ShowControl)>;
