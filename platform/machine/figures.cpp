/*
 * Gathers the viewer's figures from the scene, the music as heard and the clock. The frame figures
 * come from a shared meter that counts only once attach_figures() has reset it and hooked it to
 * the clock.
 */
#include "platform/machine/figures.h"

#include "platform/machine/show.h"
#include "platform/time/clock.h"
#include "platform/time/clock_control.h"
#include "platform/time/clock_events.h"
#include "platform/time/frame_meter.h"

namespace {
FrameMeter frame_meter;
}  // namespace

ShowFigures show_figures() {
  ShowFigures f;
  f.scene = show_scene();
  const HeardPosition heard = show_music_heard();
  f.order = heard.order;
  f.row = heard.row;
  f.tick_counter = tick_counter.load();
  f.frames = frame_meter.figures(clock_now());
  return f;
}

void attach_figures() {
  frame_meter = FrameMeter{};
  on_frame_shown([] { frame_meter.frame_shown(clock_now(), clock_time_waited()); });
}
