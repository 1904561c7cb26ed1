#include "platform/console/keyboard.h"

#include <cstdio>
#include <deque>
#include <string>

#include "platform/console/key_decoder.h"
#include "platform/console/terminal.h"
#include "platform/exit/exit.h"

struct Keyboard::State {
  Terminal terminal;
  // Characters already decoded but not yet handed out: the scan code after a
  // zero, or the byte that followed a lone ESC.
  std::deque<uint8_t> pending_keys;
};

namespace {

class KeyMode {
 public:
  explicit KeyMode(Terminal& terminal) : terminal_(terminal) { terminal_.enter_key_mode(); }
  ~KeyMode() { terminal_.restore(); }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

 private:
  Terminal& terminal_;
};

uint8_t take_pending(Keyboard::State& s) {
  const uint8_t key = s.pending_keys.front();
  s.pending_keys.pop_front();
  return key;
}

// One key from a terminal. An escape sequence of no PC key is dropped whole and
// the wait goes on, so none of its bytes passes for a key press.
uint8_t read_terminal_key(Keyboard::State& s) {
  const KeyMode mode(s.terminal);
  for (;;) {
    const int first = s.terminal.wait_input_byte(-1);
    if (first == input_ended) return end_of_input_key;
    if (first != 0x1b) return static_cast<uint8_t>(first);

    const int second = s.terminal.wait_input_byte(escape_sequence_wait_ms);
    if (second < 0) return 0x1b;
    if (second != '[' && second != 'O') {
      s.pending_keys.push_back(static_cast<uint8_t>(second));
      return 0x1b;
    }
    std::string sequence{'\x1b', static_cast<char>(second)};
    while (!escape_sequence_complete(sequence)) {
      const int next = s.terminal.wait_input_byte(escape_sequence_wait_ms);
      if (next < 0) break;
      sequence.push_back(static_cast<char>(next));
    }
    if (const auto scan_code = escape_scan_code(sequence)) {
      s.pending_keys.push_back(*scan_code);
      return 0;
    }
  }
}

}  // namespace

Keyboard::Keyboard() : state_(std::make_unique<State>()) {}

Keyboard::~Keyboard() = default;

uint8_t Keyboard::read_key() {
  check_break();
  if (!state_->pending_keys.empty()) return take_pending(*state_);
  std::fflush(stdout);
  // What the terminal shows is out: the wait work delays no text.
  do_wait_work();
  if (Terminal::stdin_is_terminal()) return read_terminal_key(*state_);
  const int byte = state_->terminal.wait_input_byte(-1);
  return byte == input_ended ? end_of_input_key : static_cast<uint8_t>(byte);
}

void Keyboard::discard_pending_keys() {
  state_->pending_keys.clear();
  Terminal::discard_pending_input();
}

void Keyboard::restore_terminal() { state_->terminal.restore(); }

void Keyboard::wake_input_wait() { state_->terminal.wake_input_wait(); }
