/*
 * Turns successive frame times and waited totals into computing times kept for one second. Sum and
 * maximum are maintained as frames arrive, so reading them needs no scan. Callers must pass
 * non-decreasing times, because trimming stops at the first recent entry.
 */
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
    const Frame frame{now, std::max<int64_t>(0, (now - previous_->at) - (waited - previous_->waited))};
    frames_.push_back(frame);
    total_ += frame.computing;
    while (!longest_.empty() && longest_.back().computing <= frame.computing) longest_.pop_back();
    // Earlier frames that were no longer than this one can't be the maximum again: 5, 3, then 4 ms
    // leaves 5, 4.
    longest_.push_back(frame);
  }
  previous_ = Mark{now, waited};
  forget_before(now);
}

void FrameMeter::forget_before(int64_t now) {
  while (!frames_.empty() && frames_.front().at <= now - window) {
    total_ -= frames_.front().computing;
    frames_.pop_front();
  }
  while (!longest_.empty() && longest_.front().at <= now - window) longest_.pop_front();
}

FrameFigures FrameMeter::figures(int64_t now) {
  forget_before(now);
  FrameFigures f;
  f.frames_per_second = static_cast<int>(frames_.size());
  if (!frames_.empty()) {
    f.mean_ms = static_cast<double>(total_) / static_cast<double>(frames_.size()) / ns_per_ms;
    f.max_ms = static_cast<double>(longest_.front().computing) / ns_per_ms;
  }
  return f;
}
