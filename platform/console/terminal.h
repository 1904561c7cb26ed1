#pragma once

#include <termios.h>

#include <atomic>

// The terminal (or pipe, or file) behind standard input, as the native
// keyboard keeps it.
class Terminal {
 public:
  // Opens the pipe through which wake_input_wait reaches a waiting read.
  Terminal();
  // Puts the terminal's mode back and closes the pipe.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  static bool stdin_is_terminal();

  // One-key mode on a terminal: no line editing, no echo; Ctrl-C still raises
  // SIGINT. The mode found is kept for restore.
  void enter_key_mode();
  // Puts back the mode enter_key_mode found; does nothing when it changed nothing.
  void restore();
  // Drops keys typed but not yet read (on a terminal).
  static void discard_pending_input();

  // Waits for one byte of standard input, at most timeout_ms (negative: no
  // limit). A break requested meanwhile (a signal, request_break) ends the
  // program with the break ending. A read error counts as the end of input.
  int wait_input_byte(int timeout_ms);

  // Lets a wait for input see a break at once: async-signal-safe.
  void wake_input_wait();

 private:
  // Empties the wake pipe (after a break has been dealt with).
  void drain_wake_pipe();

  termios saved_{};
  bool changed_ = false;
  // Read by the signal handlers, so an atomic.
  std::atomic<int> wake_write_fd_{-1};
  int wake_read_fd_ = -1;
};

// What wait_input_byte returns besides a byte 0 to 255.
constexpr int input_ended = -1;
constexpr int input_timed_out = -2;
