#include "platform/machine/show_controls.h"

#include "platform/exit/exit.h"
#include "platform/machine/backend.h"
#include "platform/screen/mode13.h"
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
      display_toggle_fullscreen();
      break;
    case ShowControl::screenshot:
      save_screenshot(displayed_frame());
      break;
    case ShowControl::overlay:
      display_toggle_overlay();
      break;
  }
}
