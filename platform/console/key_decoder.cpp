/*
 * Recognises the escape sequences terminals send for keys and turns them into PC scan codes.
 * escape_sequence_complete() answers whether more bytes are needed, and escape_scan_code() decodes
 * a finished sequence, choosing the letter or the number table by its final byte. Neither keeps
 * state, so both take the whole sequence from its ESC on. Complete does not mean known: an
 * unrecognised sequence gives nullopt.
 */
#include "platform/console/key_decoder.h"

#include <array>
#include <charconv>

namespace {

constexpr char escape = '\x1b';
// Longer than any sequence of a key; guards against endless parameter bytes.
constexpr size_t longest_sequence = 16;

constexpr uint8_t scan_up = 0x48, scan_down = 0x50, scan_left = 0x4b, scan_right = 0x4d;
constexpr uint8_t scan_home = 0x47, scan_end = 0x4f, scan_page_up = 0x49, scan_page_down = 0x51;
constexpr uint8_t scan_insert = 0x52, scan_delete = 0x53, scan_centre = 0x4c;
// F1 to F10 run on from 3Bh to 44h, so the tables add to scan_f1; F11 and F12 lie apart.
constexpr uint8_t scan_f1 = 0x3b, scan_f11 = 0x85, scan_f12 = 0x86;

// The final letter of ESC [ x, ESC O x and ESC [ 1 ; m x.
std::optional<uint8_t> letter_key(char letter) {
  switch (letter) {
    case 'A':
      return scan_up;
    case 'B':
      return scan_down;
    case 'C':
      return scan_right;
    case 'D':
      return scan_left;
    case 'E':
      return scan_centre;
    case 'G':
      return scan_centre;
    case 'H':
      return scan_home;
    case 'F':
      return scan_end;
    case 'P':
      return scan_f1;
    case 'Q':
      return scan_f1 + 1;
    case 'R':
      return scan_f1 + 2;
    case 'S':
      return scan_f1 + 3;
    default:
      return std::nullopt;
  }
}

// The number of ESC [ n ~ (VT220, xterm, rxvt).
std::optional<uint8_t> tilde_key(int number) {
  switch (number) {
    case 1:
      return scan_home;
    case 2:
      return scan_insert;
    case 3:
      return scan_delete;
    case 4:
      return scan_end;
    case 5:
      return scan_page_up;
    case 6:
      return scan_page_down;
    case 7:
      return scan_home;
    case 8:
      return scan_end;
    case 11:
      return scan_f1;
    case 12:
      return scan_f1 + 1;
    case 13:
      return scan_f1 + 2;
    case 14:
      return scan_f1 + 3;
    case 15:
      return scan_f1 + 4;
    // The numbers skip 16 here and 22 below, so the offset changes: 15 is F5 but 17 is F6.
    case 17:
      return scan_f1 + 5;
    case 18:
      return scan_f1 + 6;
    case 19:
      return scan_f1 + 7;
    case 20:
      return scan_f1 + 8;
    case 21:
      return scan_f1 + 9;
    case 23:
      return scan_f11;
    case 24:
      return scan_f12;
    default:
      return std::nullopt;
  }
}

// '[' lies in this range too, so both callers look for a second '[' before they use this test.
bool is_final_byte(char c) { return c >= 0x40 && c <= 0x7e; }

}  // namespace

bool escape_sequence_complete(std::string_view bytes) {
  if (bytes.size() >= longest_sequence) return true;
  // A lone ESC counts as unfinished: the bytes alone cannot tell the Escape key from the start of
  // a sequence.
  if (bytes.size() < 2) return false;
  if (bytes[0] != escape) return true;
  if (bytes[1] == 'O') return bytes.size() >= 3;
  if (bytes[1] != '[') return true;
  if (bytes.size() < 3) return false;
  // The Linux console's function keys: ESC [ [ A to ESC [ [ E.
  if (bytes[2] == '[') return bytes.size() >= 4;
  return is_final_byte(bytes.back());
}

std::optional<uint8_t> escape_scan_code(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[0] != escape || !escape_sequence_complete(bytes)) return std::nullopt;
  const char final_byte = bytes.back();
  if (bytes[1] == 'O') return bytes.size() == 3 ? letter_key(final_byte) : std::nullopt;
  if (bytes[1] != '[') return std::nullopt;
  if (bytes[2] == '[') {
    if (bytes.size() != 4 || final_byte < 'A' || final_byte > 'E') return std::nullopt;
    // ESC [ [ C gives 3Bh + 2 = 3Dh, which is F3.
    return static_cast<uint8_t>(scan_f1 + (final_byte - 'A'));
  }
  if (!is_final_byte(final_byte)) return std::nullopt;

  // Parameters: "n" or "n;m" (m the modifier, ignored), digits only.
  const std::string_view parameters = bytes.substr(2, bytes.size() - 3);
  const size_t separator = parameters.find(';');
  // Without a ';' the separator is npos and this takes all the parameters. ESC [ 3 ; 5 ~ splits
  // into "3" and "5" and gives Delete.
  const std::string_view first = parameters.substr(0, separator);
  if (separator != std::string_view::npos) {
    const std::string_view modifier = parameters.substr(separator + 1);
    if (modifier.empty() || modifier.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (first.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;

  if (final_byte == '~') {
    int number = 0;
    const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), number);
    // A number too large for int is an error here, not a wrapped value. The digits check above has
    // already refused a minus sign, which from_chars() would accept.
    if (first.empty() || error != std::errc() || end != first.data() + first.size()) return std::nullopt;
    return tilde_key(number);
  }
  // A letter key's number is 1, which may also be left out.
  if (!first.empty() && first != "1") return std::nullopt;
  // ESC [ A and ESC [ 1 ; 5 A both arrive here and give 48h, while ESC [ 2 A has been refused.
  return letter_key(final_byte);
}
