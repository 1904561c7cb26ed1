#pragma once

// The terminal (or pipe, or file) behind standard input.

bool stdin_is_terminal();

// One-key mode on a terminal: no line editing, no echo; Ctrl-C still raises
// SIGINT. The mode found is kept for restore_terminal.
void enter_key_mode();

// Puts back the mode enter_key_mode found; does nothing when it changed nothing.
void restore_terminal();

// Drops keys typed but not yet read (on a terminal).
void discard_pending_input();

// What wait_input_byte returns besides a byte 0 to 255.
constexpr int input_ended = -1;
constexpr int input_timed_out = -2;

// Waits for one byte of standard input, at most timeout_ms (negative: no limit).
// A break requested meanwhile (a signal, request_break) ends the program with the
// break ending. A read error counts as the end of input.
int wait_input_byte(int timeout_ms);

// Lets a wait for input see a break at once: async-signal-safe.
void wake_input_wait();

// Opens the pipe through which wake_input_wait reaches a waiting read.
void open_wake_pipe();

// Empties the wake pipe (after a break has been dealt with or reset).
void drain_wake_pipe();
