/*
 * Opens and closes the display on mode changes and limits the presents made through
 * present_display to one per refresh. The open flag and the last presented refresh are shared
 * state: opening resets both, while closing clears only the flag. In virtual time the display
 * counts as open without a window.
 */
#include "platform/vga.h"

#include <cstdio>

#include "platform/clock_control.h"
#include "platform/dac.h"
#include "platform/display.h"
#include "platform/display_window.h"
#include "platform/exit.h"
#include "platform/options.h"
#include "platform/time_model.h"

WorkBuffer vga_screen;

namespace {

struct DisplayState {
  bool open = false;
  int64_t presented_refresh = -1;
};

DisplayState display;

void open_display() {
  // Setting the mode clears the frame.
  vga_screen = WorkBuffer{};
  display.open = true;
  // No refresh at or after the origin has index -1, so the first present is not skipped.
  display.presented_refresh = -1;
  if (clock_is_virtual()) return;
  std::string error;
  if (!open_window(options().scale, options().fullscreen, error)) {
    std::fprintf(stderr, "demo: cannot open the window (%s); use --headless to run without one\n",
                 error.c_str());
    display.open = false;
    exit_program(1);
  }
  present_window(vga_screen, dac_table());
}

}  // namespace

void set_video_mode(uint8_t mode) {
  if (mode == 0x13) {
    open_display();
  } else if (mode == 0x03) {
    close_display();
  }
}

void wait_retrace() { wait_until(time_model::next_refresh_after(clock_now())); }

bool display_is_open() { return display.open; }

bool present_display() {
  // With nothing to show on, true keeps a wait from asking again.
  if (!display.open || !window_is_open()) return true;
  const int64_t refresh = time_model::refresh_index(clock_now());
  if (refresh == display.presented_refresh) return false;
  display.presented_refresh = refresh;
  present_window(vga_screen, dac_table());
  return true;
}

void close_display() {
  display.open = false;
  close_window();
}

void reset_display() {
  close_display();
  display = DisplayState{};
  vga_screen = WorkBuffer{};
}
