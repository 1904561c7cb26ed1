#pragma once

#include "platform/screen/show_control.h"

// Applies a viewer's control to the show: the one place that decides what
// break, pause, step, the seeks, the volume, fullscreen, the screenshot and
// the overlay do, for every device's keys. The break only marks itself
// pending (the clock's next wait ends the program), so a signal handler may
// apply it; so does a seek, which the next wait starts.
void apply_show_control(ShowRequest request);

// Whether the control is one of the seeks.
bool is_seek(ShowControl control);
