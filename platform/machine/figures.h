#pragma once

#include "platform/screen/figures_text.h"

// The figures a viewer calls up: the scene, the music as heard, tick_counter
// and the frames shown, counted since attach_figures.
ShowFigures show_figures();
// Counts the frames shown from now on (the backend attaches it with the devices).
void attach_figures();
