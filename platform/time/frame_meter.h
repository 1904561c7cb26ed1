#pragma once

#include <cstdint>
#include <deque>
#include <optional>

// How fast the show draws, from the clock's frame events. A frame's computing
// time runs from the previous frame on the screen to this one, less the time
// the clock waited in between (the pacing to --fps, retrace waits, delays and,
// in real time, the presenting done during them): the show's own work.
struct FrameFigures {
  int frames_per_second = 0;  // the frames shown in the last second
  double mean_ms = 0;         // their mean computing time
  double max_ms = 0;          // the longest of them
};

// Asked at every present, so it keeps its sums as it goes: unpaced, a second
// holds thousands of frames.
class FrameMeter {
 public:
  // A frame is on the screen at now (ns), the clock having waited waited ns
  // in all by then.
  void frame_shown(int64_t now, int64_t waited);
  // The figures over the second up to now, no earlier than the last frame shown.
  FrameFigures figures(int64_t now);

 private:
  struct Frame {
    int64_t at;
    int64_t computing;
  };
  // Drops the frames of more than a second before now.
  void forget_before(int64_t now);

  std::deque<Frame> frames_;   // those of the last second, oldest first
  int64_t total_ = 0;          // their computing time
  std::deque<Frame> longest_;  // of those, each one longer than every later one
  struct Mark {
    int64_t at;
    int64_t waited;
  };
  std::optional<Mark> previous_;
};
