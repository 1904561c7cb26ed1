#pragma once

#include <filesystem>
#include <string>

#include "gfx/work_buffer.h"
#include "platform/screen/dac.h"

// The real-time window: 320 x 200 shown at the monitor's 4:3 (or with square
// pixels), nearest neighbour, letterboxed in black when resized.
struct WindowSettings {
  int scale = 3;  // the starting size: scale x 320 by scale x 240 (or 200 with square pixels)
  bool fullscreen = false;
  bool square_pixels = false;
  bool integer_scale = false;
  std::filesystem::path shots_dir;  // F12's screenshots; empty: the current directory
};

// Opens the window (or desktop fullscreen). Returns false with the cause in
// error when it cannot be opened.
bool open_window(const WindowSettings& settings, std::string& error);
void close_window();
bool window_is_open();

// Starts the video system and makes the window hidden, ahead of open_window,
// which then only shows it: the first frame need not wait for the start.
// A failure here is left for open_window to meet and report.
void prepare_window(const WindowSettings& settings);

// Shows the screen's first 64,000 bytes through the DAC.
void present_window(const WorkBuffer& screen, const DacTable& dac);

// Handles pending window events: Esc and closing the window request a break,
// Alt+Enter and F11 toggle fullscreen, F12 writes the frame shown as a screenshot.
void pump_window_events();

// Desktop fullscreen on or off; the mouse cursor is hidden in fullscreen.
void set_window_fullscreen(bool fullscreen);
bool window_is_fullscreen();
