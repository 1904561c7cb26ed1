#pragma once

#include <chrono>
#include <memory>

#include "platform/screen/display.h"

// The machine's side of mode 13h: which display shows it, and when.

// The display from now on (the previous one is closed). While mode 13h is
// set the new one is shown at once: a show started at a later scene gets its
// window when it goes live.
void use_display(std::unique_ptr<Display> display);

// Mode 13h is set: the display is open.
bool display_is_open();

// Shows vga_screen, at most once per refresh: false when this refresh has
// been shown already (nothing to show counts as shown).
bool present_display();

// The frame the screen shows now, for a refresh's listeners (the recording,
// the video) in virtual time.
ShownFrame screen_frame();

// How long after its present the display shows a picture, on average.
std::chrono::nanoseconds display_picture_delay();

// The frame last handed on: what the display shows.
const Frame& displayed_frame();

// The display's events (at each pass of a real-time wait), the keys among
// them handed on as controls.
void pump_display_events(const ShowControls& controls);
void display_toggle_fullscreen();
void display_toggle_overlay();

// The clock is paused or runs again: the display may say so.
void display_show_paused(bool paused);

// Makes the display ahead of mode 13h, unseen until then.
void prepare_display();

void close_display();
// No display, mode 03h and a clear screen, as at the program's start.
void reset_display();
