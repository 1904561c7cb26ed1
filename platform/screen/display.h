#pragma once

#include <cstdint>

// The mode-13h display: open between set_video_mode(13h) and (03h). In real
// time it is a window; headless it exists only for the recorder.
bool display_is_open();

// Shows vga_screen in the window, at most once per refresh: false when this
// refresh has been shown already (nothing to show counts as shown).
bool present_display();

// The clock has just turned real (a show started at a later scene): an open
// display gets its window now.
void display_switch_to_window();

// In real time, makes the window ahead of mode 13h, hidden until then.
void prepare_display();

// Closes the window, if any.
void close_display();
void reset_display();
