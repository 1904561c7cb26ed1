#include "platform/screen/vga.h"

#include <cstdio>

#include "platform/time/clock_control.h"
#include "platform/screen/dac.h"
#include "platform/screen/display.h"
#include "platform/screen/window/display_window.h"
#include "platform/exit/exit.h"
#include "platform/machine/options.h"
#include "platform/time/time_model.h"

WorkBuffer vga_screen;

namespace {

struct DisplayState {
  bool open = false;
  int64_t presented_refresh = -1;
};

DisplayState display;

WindowSettings window_settings() {
  const Options& o = options();
  WindowSettings settings;
  settings.scale = o.scale;
  settings.fullscreen = o.fullscreen;
  settings.square_pixels = o.square_pixels;
  settings.integer_scale = o.integer_scale;
  settings.shots_dir = o.shots_dir.value_or(std::filesystem::path());
  return settings;
}

void show_in_window() {
  display.presented_refresh = -1;
  std::string error;
  if (!open_window(window_settings(), error)) {
    std::fprintf(stderr, "demo: cannot open the window (%s); use --headless to run without one\n",
                 error.c_str());
    display.open = false;
    exit_program(1);
  }
  present_window(vga_screen, dac_table());
}

void open_display() {
  // Setting the mode clears the frame.
  vga_screen = WorkBuffer{};
  display.open = true;
  display.presented_refresh = -1;
  if (clock_is_virtual()) return;
  show_in_window();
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
  if (!display.open || !window_is_open()) return true;
  const int64_t refresh = time_model::refresh_index(clock_now());
  if (refresh == display.presented_refresh) return false;
  display.presented_refresh = refresh;
  present_window(vga_screen, dac_table());
  return true;
}

void display_switch_to_window() {
  if (display.open && !window_is_open() && !clock_is_virtual()) show_in_window();
}

void prepare_display() {
  if (!clock_is_virtual()) prepare_window(window_settings());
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
