#include "platform/time/frame_meter.h"

#include <algorithm>

#include "platform/time/time_model.h"

namespace {
constexpr int64_t window = time_model::ns_per_second;
constexpr double ns_per_ms = 1e6;
}  // namespace

void FrameMeter::frame_shown(int64_t now, int64_t waited) {
  // The first frame has no start to measure from; it starts the next one.
  if (previous_) {
    const int64_t computing = std::max<int64_t>(0, (now - previous_->at) - (waited - previous_->waited));
    frames_.push_back({now, computing});
  }
  previous_ = Mark{now, waited};
  while (!frames_.empty() && frames_.front().at <= now - window) frames_.pop_front();
}

FrameFigures FrameMeter::figures(int64_t now) const {
  FrameFigures f;
  int64_t total = 0;
  int64_t longest = 0;
  for (const Frame& frame : frames_) {
    if (frame.at <= now - window || frame.at > now) continue;
    ++f.frames_per_second;
    total += frame.computing;
    longest = std::max(longest, frame.computing);
  }
  if (f.frames_per_second > 0) {
    f.mean_ms = static_cast<double>(total) / f.frames_per_second / ns_per_ms;
    f.max_ms = static_cast<double>(longest) / ns_per_ms;
  }
  return f;
}
