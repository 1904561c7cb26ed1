#include "platform/console/signals.h"

#include <csignal>

#include "platform/machine/show_controls.h"

namespace {

extern "C" void on_break_signal(int) { apply_show_control(ShowControl::break_show); }

}  // namespace

void install_break_signals() {
  struct sigaction action {};
  action.sa_handler = on_break_signal;
  sigemptyset(&action.sa_mask);
  // A break interrupts no file write (a recording's frame would fail with
  // EINTR); the waits that must wake see it through the wake-up pipe.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A hung-up terminal and Ctrl-\ end the same way, so the terminal's mode is
  // restored on those ways out too.
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
  // Output going nowhere (a closed pipe: `demo ... | head`) is no reason to
  // stop: the write fails and is dropped, and the captures are finished.
  std::signal(SIGPIPE, SIG_IGN);
}
