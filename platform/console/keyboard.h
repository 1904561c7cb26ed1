#pragma once

#include <cstdint>

// The character read_key gives at the end of input (or when standard input is
// closed): Ctrl-Z, the DOS end-of-file mark. No menu offers it, so it is
// "any other key".
constexpr uint8_t end_of_input_key = 0x1a;

// How long the rest of an escape sequence may take after ESC before the ESC
// counts as the Esc key alone.
constexpr int escape_sequence_wait_ms = 50;

// Drops the keys typed but not yet read, and the scan code of a key half read.
void discard_pending_keys();
