/*
 * Turns a viewer's control into a call on the current machine, the clock or the pending break.
 * apply_show_control first hands whatever is_seek accepts to seek, which works out a target in
 * show time or steps a frame back. The other controls go through its own switch, where one without
 * a case does nothing.
 */
#include "platform/machine/show_controls.h"

#include "platform/exit/exit.h"
#include "platform/machine/backend.h"
#include "platform/machine/machine.h"
#include "platform/time/clock_control.h"
#include "platform/time/time_model.h"

namespace {

constexpr int64_t near_seek_ns = 5 * time_model::ns_per_second;
constexpr int64_t far_seek_ns = 10 * time_model::ns_per_second;

// The tenths of the show the digits 1 to 9 seek to.
int tenths_of(ShowControl control) {
  // Needs the digits' controls to be consecutive in the enum: two places after seek_10_percent
  // gives 3.
  return static_cast<int>(control) - static_cast<int>(ShowControl::seek_10_percent) + 1;
}

void seek(ShowRequest request) {
  Machine& machine = Machine::current();
  const int64_t now = machine.seek_base();
  const ShowControl control = request.control;
  switch (control) {
    case ShowControl::seek_to:
      machine.seek_to(request.at);
      break;
    case ShowControl::seek_back:
      machine.seek_to(now - near_seek_ns);
      break;
    case ShowControl::seek_forward:
      machine.seek_to(now + near_seek_ns);
      break;
    case ShowControl::seek_back_far:
      machine.seek_to(now - far_seek_ns);
      break;
    case ShowControl::seek_forward_far:
      machine.seek_to(now + far_seek_ns);
      break;
    case ShowControl::seek_start:
      machine.seek_to(0);
      break;
    case ShowControl::frame_back:
      machine.frame_back();
      break;
    default:
      // Only the digits should come this far: a new seek without its own case would be taken for a
      // tenth. Multiplying before dividing keeps the precision: 3 tenths of 95 s is 285 / 10, or
      // 28.5 s.
      machine.seek_to(machine.show_length() * tenths_of(control) / 10);
      break;
  }
}

}  // namespace

bool is_seek(ShowControl control) {
  // Goes by position in the enum, so a control placed between seek_back and frame_back counts as a
  // seek.
  return (control >= ShowControl::seek_back && control <= ShowControl::frame_back) ||
         control == ShowControl::seek_to;
}

void apply_show_control(ShowRequest request) {
  if (is_seek(request.control)) {
    seek(request);
    return;
  }
  switch (request.control) {
    case ShowControl::break_show:
      request_break();
      break;
    case ShowControl::pause:
      clock_toggle_pause();
      break;
    case ShowControl::step:
      clock_step_frame();
      break;
    case ShowControl::fullscreen:
      Machine::current().vga().toggle_fullscreen();
      break;
    case ShowControl::screenshot:
      save_screenshot(Machine::current().vga().frame());
      break;
    case ShowControl::overlay:
      Machine::current().vga().toggle_overlay();
      break;
    case ShowControl::mute:
      Machine::current().toggle_mute();
      break;
    case ShowControl::volume_up:
      Machine::current().change_volume(+1);
      break;
    case ShowControl::volume_down:
      Machine::current().change_volume(-1);
      break;
    default:
      break;
  }
}
