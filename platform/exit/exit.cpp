/*
 * Takes each ending from its cause to the process's exit: ending_ is set, the exit routine runs
 * and end_process finishes. A run-time error writes its line after the routine, a break before it.
 * Breaks and restarts are only flagged when requested and act at the next check.
 */
#include <unistd.h>

#include <cstdio>

#include "platform/exit/ending.h"

void Ending::run_exit_routine() {
  const ExitRoutine routine = routine_;
  // Emptied first, so a routine that itself ends the program is not run again.
  routine_ = nullptr;
  if (routine != nullptr) routine();
}

// The platform's own shutdown. _exit rather than std::exit: the audio and
// display threads may still run, and static destructors would race them.
void Ending::end_process(int code) {
  // Filtered first, so the hook and the process get the same code.
  if (exit_code_filter_ != nullptr) code = exit_code_filter_(code);
  if (end_hook_ != nullptr) end_hook_(code);
  if (devices_.shutdown != nullptr) devices_.shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

void Ending::write_line(std::string_view text) {
  // On a terminal the console's line ("^C", a run-time error) would follow the video's progress.
  end_stderr_line();
  if (devices_.write_line != nullptr) devices_.write_line(text);
}

void Ending::exit_program(int code) {
  ending_ = true;
  run_exit_routine();
  end_process(code);
}

void Ending::end_stderr_line() {
  if (stderr_line_open_) std::fputc('\n', stderr);
  stderr_line_open_ = false;
}

void Ending::exit_with_failure(const std::string& message) {
  if (!failure_reported_) {
    failure_reported_ = true;
    end_stderr_line();
    std::fprintf(stderr, "demo: %s\n", message.c_str());
  }
  exit_program(1);
}

void Ending::runtime_error_stop(int code, const std::string& where) {
  ending_ = true;
  run_exit_routine();
  char number[16];
  // Code 5 gives "005".
  std::snprintf(number, sizeof number, "%03d", code);
  write_line("Runtime error " + std::string(number) + " at " + where + ".");
  end_process(code);
}

void Ending::break_program() {
  ending_ = true;
  if (devices_.discard_keys != nullptr) devices_.discard_keys();
  write_line("^C");
  run_exit_routine();
  end_process(255);
}

void Ending::check_break() {
  // break_requested_ stays set, so ending_ keeps a check made during an ending from starting
  // another.
  if (!ending_ && break_requested_.load()) break_program();
}

void Ending::request_break() {
  // Stored before the wake-up, so the woken wait finds the break pending.
  break_requested_.store(true);
  if (devices_.wake_input != nullptr) devices_.wake_input();
}

void Ending::check_show_restart() {
  if (ending_ || !restart_requested_) return;
  // Cleared before the throw, or the rerun show would throw at its first check.
  restart_requested_ = false;
  throw ShowRestart{};
}
