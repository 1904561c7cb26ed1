#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

// The character read_key gives at the end of input (or when standard input is
// closed): Ctrl-Z, the DOS end-of-file mark. No menu offers it, so it is
// "any other key".
constexpr uint8_t end_of_input_key = 0x1a;

// How long the rest of an escape sequence may take after ESC before the ESC
// counts as the Esc key alone.
constexpr int escape_sequence_wait_ms = 50;

// The machine's keyboard: natively the terminal (or pipe, or file) behind
// standard input, with the keys decoded but not yet read, the terminal's mode
// and the wake-up pipe through which a break reaches a waiting read; in the
// browser the page's keys. read_key, discard_pending_keys and the endings ask
// the keyboard of the machine that runs.
class Keyboard {
 public:
  Keyboard();
  // Puts the terminal back as it was found.
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // As console.h says.
  uint8_t read_key();
  // Drops the keys typed but not yet read, and the scan code of a key half read.
  void discard_pending_keys();
  // Puts back the terminal's mode, if a key wait changed it.
  void restore_terminal();
  // Lets a wait for a key see a break at once: async-signal-safe.
  void wake_input_wait();
  // Work done once, when a read first waits for a key: what the program can
  // prepare while nobody waits for it.
  void set_wait_work(std::function<void()> work) { wait_work_ = std::move(work); }

  struct State;

 private:
  // The wait work, taken out to be done.
  void do_wait_work() {
    if (const auto work = std::exchange(wait_work_, nullptr)) work();
  }

  std::unique_ptr<State> state_;
  std::function<void()> wait_work_;
};

// The running machine's keyboard: drops the keys typed but not yet read.
void discard_pending_keys();
