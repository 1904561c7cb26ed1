#pragma once

#include <atomic>
#include <string>

#include "platform/exit/exit.h"

// The endings' state of one machine: the exit-routine slot, whether an
// ending has begun, a pending break, and the devices an ending reaches. The
// free functions of exit.h ask the ending of the machine that runs.
class Ending {
 public:
  void set_exit_routine(ExitRoutine routine) { routine_ = routine; }
  void set_devices(const EndingDevices& devices) { devices_ = devices; }
  void set_end_process_hook(EndProcessHook hook) { end_hook_ = hook; }

  [[noreturn]] void exit_program(int code);
  bool has_begun() const { return ending_; }
  [[noreturn]] void exit_with_failure(const std::string& message);
  void set_stderr_line_open(bool open) { stderr_line_open_ = open; }
  void end_stderr_line();
  [[noreturn]] void runtime_error_stop(int code, const std::string& where);
  [[noreturn]] void break_program();
  void check_break();
  // Async-signal-safe.
  void request_break();
  void request_show_restart() { restart_requested_ = true; }
  void check_show_restart();
  // What the machine makes of the exit code of an ending (a start at a moment
  // past the show's end is a usage error); nullptr: the code as it is.
  void set_exit_code_filter(int (*filter)(int code)) { exit_code_filter_ = filter; }

 private:
  void run_exit_routine();
  [[noreturn]] void end_process(int code);
  void write_line(std::string_view text);

  ExitRoutine routine_ = nullptr;
  // Set once an ending has begun: a break that comes meanwhile does not start
  // a second ending with another exit code.
  bool ending_ = false;
  EndProcessHook end_hook_ = nullptr;
  // A failure's message has been written.
  bool failure_reported_ = false;
  bool stderr_line_open_ = false;
  bool restart_requested_ = false;
  int (*exit_code_filter_)(int code) = nullptr;
  // Set before the break signals are installed, read by their handlers.
  EndingDevices devices_;
  // Set by signal handlers and by the display's thread: lock-free atomic.
  std::atomic<bool> break_requested_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
};
