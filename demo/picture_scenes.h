#pragma once

#include <cstdint>

#include "gfx/work_buffer.h"

// Scene 1: "bontuu.pcx", standing still, until order 2.
void still_picture_scene();
// Scene 4: "onan.pcx", shaking by 0 to 19 pixels ten times a second, until order 8.
void shaking_picture_scene();
// Scene 6: "kredex.pcx", trembling by 0 or 1 pixel, until order 11.
void credits_scene();
// Scene 7: "grit.pcx", trembling by 0 or 1 pixel, until order 12.
void greetings_scene();

// One frame: the whole picture laid over target, colour 0 transparent, at an
// offset drawn from 0 to offset_range - 1 on each axis (none for 0, and no
// draws); target onto the screen, target cleared; then wait_ms milliseconds.
void picture_frame(const WorkBuffer& source, WorkBuffer& target, uint16_t offset_range, uint32_t wait_ms);
