#include "platform/exit/exit.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

struct ExitState {
  ExitRoutine routine = nullptr;
  // Set once an ending has begun: a break that comes meanwhile does not start
  // a second ending with another exit code.
  bool ending = false;
  EndProcessHook end_hook = nullptr;
};
ExitState exit_state;
// Set before the break signals are installed, read by their handlers.
EndingDevices devices;

// Set by signal handlers and by the display's thread: lock-free atomic.
std::atomic<bool> break_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void run_exit_routine() {
  const ExitRoutine routine = exit_state.routine;
  exit_state.routine = nullptr;
  if (routine != nullptr) routine();
}

// The platform's own shutdown. _exit rather than std::exit: the audio and
// display threads may still run, and static destructors would race them.
[[noreturn]] void end_process(int code) {
  if (exit_state.end_hook != nullptr) exit_state.end_hook(code);
  if (devices.shutdown != nullptr) devices.shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

void write_line(std::string_view text) {
  if (devices.write_line != nullptr) devices.write_line(text);
}

}  // namespace

void set_ending_devices(const EndingDevices& attached) { devices = attached; }

void set_exit_routine(ExitRoutine routine) { exit_state.routine = routine; }

void exit_program(int code) {
  exit_state.ending = true;
  run_exit_routine();
  end_process(code);
}

void runtime_error_stop(int code, const std::string& where) {
  exit_state.ending = true;
  run_exit_routine();
  char number[16];
  std::snprintf(number, sizeof number, "%03d", code);
  write_line("Runtime error " + std::string(number) + " at " + where + ".");
  end_process(code);
}

void break_program() {
  exit_state.ending = true;
  if (devices.discard_keys != nullptr) devices.discard_keys();
  write_line("^C");
  run_exit_routine();
  end_process(255);
}

void check_break() {
  if (!exit_state.ending && break_requested.load()) break_program();
}

void request_break() {
  break_requested.store(true);
  if (devices.wake_input != nullptr) devices.wake_input();
}

void set_end_process_hook(EndProcessHook hook) { exit_state.end_hook = hook; }

void reset_exit_state() {
  exit_state = ExitState{};
  break_requested.store(false);
}
