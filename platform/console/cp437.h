#pragma once

#include <string>
#include <string_view>

// Code page 437 bytes as UTF-8 (91h is "æ", C4h is "─"). Bytes 00h to 7Fh stay
// as they are, so line ends and other control bytes pass through. Where iconv
// knows no CP437 the bytes come back unchanged.
std::string cp437_to_utf8(std::string_view text);
