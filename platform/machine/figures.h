#pragma once

#include "platform/screen/figures_text.h"

// The figures a viewer calls up: the scene, the music as heard, tick_counter
// and the frames shown, counted since the machine started.
ShowFigures show_figures();
