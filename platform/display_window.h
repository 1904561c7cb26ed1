#pragma once

#include <string>

#include "gfx/work_buffer.h"
#include "platform/dac.h"

// The real-time window: 320 x 200 shown at 4:3, nearest neighbour,
// letterboxed when resized.

// Opens the window at 320 x scale by 240 x scale (or desktop fullscreen).
// Returns false with the cause in error when it cannot be opened.
bool open_window(int scale, bool fullscreen, std::string& error);
void close_window();
bool window_is_open();

// Shows the screen's first 64,000 bytes through the DAC.
void present_window(const WorkBuffer& screen, const DacTable& dac);

// Handles pending window events: Esc and closing the window request a break.
void pump_window_events();
