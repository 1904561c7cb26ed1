#pragma once

#include <array>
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
  // Where the show stands, for the timeline: ns of show time, its length (0:
  // not known), and when each scene begins (index 1 to 7; -1: not seen yet).
  int64_t show_time = 0;
  int64_t show_length = 0;
  std::array<int64_t, 8> scene_starts{-1, -1, -1, -1, -1, -1, -1, -1};
};

// The figures as lines of text.
std::vector<std::string> overlay_lines(const ShowFigures& figures);
