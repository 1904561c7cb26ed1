#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/time/frame_meter.h"

// What the machine is doing, as a viewer calls it up (F1).
struct ShowFigures {
  int scene = 0;
  int order = 0;
  int row = 0;
  uint32_t tick_counter = 0;
  FrameFigures frames;
};

// The figures as lines of text.
std::vector<std::string> overlay_lines(const ShowFigures& figures);
