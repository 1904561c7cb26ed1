#pragma once

#include <cstdint>
#include <string_view>

// Writes code page 437 bytes to the console (transcoded where the locale is UTF-8).
void console_write(std::string_view text);

// Ends the current console line.
void console_end_line();

// While quiet, console text goes nowhere: a show that starts again inside the
// program says nothing it said before.
void set_console_quiet(bool quiet);

// One key press, without echo and without waiting for Enter. A key without a
// character gives 0 first and its PC scan code at the next call. The end of
// input gives a character that no menu offers.
uint8_t read_key();
