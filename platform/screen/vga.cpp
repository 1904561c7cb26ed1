/*
 * Runs mode 13h for the program through one shared state: the display, whether the mode is set,
 * the last refresh presented and the last frame taken. Setting the mode clears vga_screen and
 * shows the display; present_display then hands on a frame once the clock has reached another
 * refresh. Presents and screen_frame both go through take_frame, so one numbering serves the
 * display and the other listeners.
 */
#include "platform/screen/vga.h"

#include <cstdio>

#include "platform/exit/exit.h"
#include "platform/screen/dac.h"
#include "platform/screen/mode13.h"
#include "platform/time/clock_control.h"
#include "platform/time/time_model.h"

WorkBuffer vga_screen;

namespace {

struct DisplayState {
  bool open = false;
  int64_t presented_refresh = -1;
  std::unique_ptr<Display> display;
  // The frame last handed on, and its number.
  Frame frame;
  uint64_t frame_number = 0;
};

DisplayState state;

// The reference leads into state, so a later take that finds a change overwrites the picture
// behind it; the number is a copy.
ShownFrame take_frame() {
  if (state.frame.take(vga_screen, dac_table())) ++state.frame_number;
  return ShownFrame{state.frame, state.frame_number};
}

void show() {
  // Forgets the last refresh, so present_display may present again within the current one.
  state.presented_refresh = -1;
  std::string error;
  if (!state.display->show(error)) {
    std::fprintf(stderr, "demo: cannot open the window (%s); use --headless to run without one\n",
                 error.c_str());
    // With this false, present_display, the event pump and the toggles leave the display alone.
    state.open = false;
    exit_program(1);
  }
  state.display->present(take_frame());
}

void open_display() {
  // Setting the mode clears the frame.
  vga_screen = WorkBuffer{};
  state.open = true;
  state.presented_refresh = -1;
  if (state.display) show();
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

void use_display(std::unique_ptr<Display> display) {
  if (state.display) state.display->close();
  state.display = std::move(display);
  if (state.open && state.display) show();
}

bool display_is_open() { return state.open; }

bool present_display() {
  // A display without pictures returns here before take_frame; its refreshes are numbered through
  // screen_frame.
  if (!state.open || !state.display || !state.display->shows_pictures()) return true;
  const int64_t refresh = time_model::refresh_index(clock_now());
  if (refresh == state.presented_refresh) return false;
  state.presented_refresh = refresh;
  state.display->present(take_frame());
  return true;
}

ShownFrame screen_frame() { return take_frame(); }

std::chrono::nanoseconds display_picture_delay() {
  return state.open && state.display ? state.display->picture_delay() : std::chrono::nanoseconds{};
}

const Frame& displayed_frame() { return state.frame; }

void pump_display_events(const ShowControls& controls) {
  if (state.open && state.display) state.display->pump_events(controls);
}

void display_toggle_fullscreen() {
  if (state.open && state.display) state.display->toggle_fullscreen();
}

void display_toggle_overlay() {
  if (state.open && state.display) state.display->toggle_overlay();
}

void display_show_paused(bool paused) {
  if (state.display) state.display->show_paused(paused);
}

void prepare_display() {
  if (state.display) state.display->prepare();
}

void close_display() {
  state.open = false;
  if (state.display) state.display->close();
}

void reset_display() {
  // Closed first, since the assignment destroys the display; the frame's number starts again from
  // 0.
  close_display();
  state = DisplayState{};
  vga_screen = WorkBuffer{};
}
