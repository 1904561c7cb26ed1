/*
 * Turns each viewer control into one call on the break request, the clock or the current machine's
 * screen.
 */
#include "platform/machine/show_controls.h"

#include "platform/exit/exit.h"
#include "platform/machine/backend.h"
#include "platform/machine/machine.h"
#include "platform/time/clock_control.h"

void apply_show_control(ShowControl control) {
  switch (control) {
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
      // Takes the frame the machine holds at this moment, so a screenshot while paused needs no
      // new picture drawn.
      save_screenshot(Machine::current().vga().frame());
      break;
    case ShowControl::overlay:
      Machine::current().vga().toggle_overlay();
      break;
  }
}
