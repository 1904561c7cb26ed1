#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The endings of the program, kept by the machine that runs (there must be
// one). The one exit-routine slot: it is emptied before its routine runs, and
// every end of the program runs it once.
using ExitRoutine = void (*)();
void set_exit_routine(ExitRoutine routine);

// What the endings need of the devices, attached by the machine: every device
// may end the program, so this module sits below them all and calls none of them.
struct EndingDevices {
  // One line of code page 437 text on the console, with its end.
  void (*write_line)(std::string_view text) = nullptr;
  // Drops the keys typed but not yet read.
  void (*discard_keys)() = nullptr;
  // Lets a wait for input see a break at once; async-signal-safe.
  void (*wake_input)() = nullptr;
  // Closes the devices and puts the terminal back as it was found.
  void (*shutdown)() = nullptr;
};

// Ends the program: the exit routine, then the platform's own shutdown.
[[noreturn]] void exit_program(int code);

// A failure of the platform's own (a capture's file): "demo: " and the
// message on stderr, unless an earlier failure's was written (what fails on
// the way out follows from the first), then the exit routine and code 1.
[[noreturn]] void exit_with_failure(const std::string& message);

// Whether stderr's last line is without its end (the video's progress, drawn
// over itself): a failure's message then starts on a line of its own.
void set_stderr_line_open(bool open);
// Ends stderr's open line, if any, so that the message written next on stderr
// starts on a line of its own.
void end_stderr_line();

// The run-time error stop: the exit routine runs, then
// "Runtime error NNN at WHERE." and the exit code NNN.
[[noreturn]] void runtime_error_stop(int code, const std::string& where);

// The Ctrl-Break ending: pending keys dropped, "^C", exit routine, code 255.
[[noreturn]] void break_program();

// Ends the program with the break ending if a break (SIGINT, SIGTERM, Esc,
// window closed) is pending; else returns.
void check_break();

// Marks a break as pending (async-signal-safe): SIGINT, SIGTERM, Esc, window closed.
void request_break();

// A seek: the show is to start again inside the program, from its first
// step. What the clock's waits throw once it has been asked for: whoever runs
// the show catches it, makes the show's state afresh and runs it again.
struct ShowRestart {};
void request_show_restart();
// Throws ShowRestart when a restart is pending and no ending has begun.
void check_show_restart();

// For fuzzing and tests in one process: when set, every end of the program
// calls it with the exit code after the exit routine, in place of ending the
// process. It must not return (it throws or jumps); nullptr (and a fresh
// machine) restores the end.
using EndProcessHook = void (*)(int code);
void set_end_process_hook(EndProcessHook hook);
