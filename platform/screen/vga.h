#pragma once

#include <cstdint>

#include "gfx/work_buffer.h"

// The mode-13h frame at A000:0000, in the machine that runs: bytes 0 to
// 63,999 are shown through the DAC. It stands for the machine's memory
// wherever a WorkBuffer is wanted.
struct VgaMemory {
  WorkBuffer& operator*() const;
  WorkBuffer* operator->() const { return &**this; }
  operator WorkBuffer&() const { return **this; }
  uint8_t& operator[](uint16_t offset) const { return (**this)[offset]; }
};
inline constexpr VgaMemory vga_screen{};

// 13h opens the display (a window, or the headless display); 03h closes it.
void set_video_mode(uint8_t mode);

// Returns at the first refresh boundary (70.086 Hz) strictly after now.
void wait_retrace();
