#pragma once

#include <cstdint>

#include "gfx/work_buffer.h"

// The mode-13h frame: bytes 0 to 63,999 are shown through the DAC.
extern WorkBuffer vga_screen;

// 13h opens the display (a window, or the headless display); 03h closes it.
void set_video_mode(uint8_t mode);

// Returns at the first refresh boundary (70.086 Hz) strictly after now.
void wait_retrace();
