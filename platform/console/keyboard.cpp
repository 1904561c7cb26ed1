#include "platform/console/keyboard.h"

#include <cstdio>
#include <deque>
#include <string>

#include "platform/console/console.h"
#include "platform/console/key_decoder.h"
#include "platform/console/terminal.h"
#include "platform/exit/exit.h"

namespace {

// Characters already decoded but not yet handed out: the scan code after a
// zero, or the byte that followed a lone ESC.
std::deque<uint8_t> pending_keys;

class KeyMode {
 public:
  KeyMode() { enter_key_mode(); }
  ~KeyMode() { restore_terminal(); }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;
};

uint8_t take_pending() {
  const uint8_t key = pending_keys.front();
  pending_keys.pop_front();
  return key;
}

// One key from a terminal. An escape sequence of no PC key is dropped whole and
// the wait goes on, so none of its bytes passes for a key press.
uint8_t read_terminal_key() {
  const KeyMode mode;
  for (;;) {
    const int first = wait_input_byte(-1);
    if (first == input_ended) return end_of_input_key;
    if (first != 0x1b) return static_cast<uint8_t>(first);

    const int second = wait_input_byte(escape_sequence_wait_ms);
    if (second < 0) return 0x1b;
    if (second != '[' && second != 'O') {
      pending_keys.push_back(static_cast<uint8_t>(second));
      return 0x1b;
    }
    std::string sequence{'\x1b', static_cast<char>(second)};
    while (!escape_sequence_complete(sequence)) {
      const int next = wait_input_byte(escape_sequence_wait_ms);
      if (next < 0) break;
      sequence.push_back(static_cast<char>(next));
    }
    if (const auto scan_code = escape_scan_code(sequence)) {
      pending_keys.push_back(*scan_code);
      return 0;
    }
  }
}

}  // namespace

uint8_t read_key() {
  check_break();
  if (!pending_keys.empty()) return take_pending();
  std::fflush(stdout);
  if (stdin_is_terminal()) return read_terminal_key();
  const int byte = wait_input_byte(-1);
  return byte == input_ended ? end_of_input_key : static_cast<uint8_t>(byte);
}

void discard_pending_keys() {
  pending_keys.clear();
  discard_pending_input();
}
