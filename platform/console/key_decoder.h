#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Terminals send cursor and function keys as escape sequences: ESC [ A, ESC O P,
// ESC [ 1 5 ~, ESC [ 1 ; 5 A (with a modifier), ESC [ [ A (the Linux console).
// The PC keyboard gives such keys as a zero character and a scan code instead.

// True once bytes (ESC first) hold a whole sequence, or so many bytes that no
// sequence this decoder knows can follow.
bool escape_sequence_complete(std::string_view bytes);

// The PC scan code of a complete sequence (ESC first); nothing for a sequence
// of no key the PC keyboard has. Modifiers are ignored: Ctrl+Up is Up.
std::optional<uint8_t> escape_scan_code(std::string_view bytes);
