#pragma once

#include <chrono>
#include <string>

#include "platform/screen/frame.h"
#include "platform/screen/show_control.h"

// Where mode 13h is seen. The machine picks one when it starts: a window in
// real time, none headless (a recording is handed the frames all the same).
class Display {
 public:
  virtual ~Display() = default;
  // Made ahead of mode 13h while the dialogue waits, unseen until shown.
  virtual void prepare() {}
  // Mode 13h has been set: shows the display. False with the cause in error.
  virtual bool show(std::string& error) = 0;
  // Whether pictures go anywhere.
  virtual bool shows_pictures() const = 0;
  // Shows the frame; it stays as it is until the next present.
  virtual void present(const ShownFrame& shown) = 0;
  // Handles what the user did meanwhile: the window's own life (resizing,
  // uncovering) here, and the keys, buttons and closing as controls.
  virtual void pump_events(const ShowControls&) {}
  virtual void toggle_fullscreen() {}
  // The figures over the picture on or off.
  virtual void toggle_overlay() {}
  // How long after its present a picture is on the screen, on average.
  virtual std::chrono::nanoseconds picture_delay() const { return {}; }
  // The show is paused (or steps a frame) or runs again: a window says so in its title.
  virtual void show_paused(bool) {}
  // A word over the picture for a moment (the volume), never in a screenshot or a recording.
  virtual void show_notice(const std::string&) {}
  virtual void close() = 0;
};
