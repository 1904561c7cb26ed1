// The terminal key decoder over any bytes, fed as the keyboard feeds it: a
// sequence grows one byte at a time until it is complete. It completes within
// a bounded number of bytes, and a scan code comes only from a complete sequence and
// names a key the PC keyboard has.

#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/console/key_decoder.h"

namespace {
constexpr size_t bound = 16;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Every prefix: no crash, and no scan code before completion.
  for (size_t n = 0; n <= input.size() && n <= 2 * bound; ++n) {
    const std::string_view prefix(input.data(), n);
    const bool complete = escape_sequence_complete(prefix);
    const auto scan_code = escape_scan_code(prefix);
    if (scan_code && !complete) fuzz::fail("a scan code from an incomplete sequence");
    if (scan_code && (*scan_code == 0 || *scan_code > 0x86)) fuzz::fail("a scan code no PC key has");
  }
  // The keyboard's loop: ESC and the byte after it, then bytes until complete.
  std::string sequence = "\x1b";
  for (size_t i = input.starts_with('\x1b') ? 1 : 0; i < input.size(); ++i) {
    if (escape_sequence_complete(sequence)) break;
    sequence.push_back(input[i]);
    if (sequence.size() > bound) fuzz::fail("a sequence grew past the bound");
  }
  if (sequence.size() >= bound && !escape_sequence_complete(sequence))
    fuzz::fail("a sequence at the bound is not complete");
  return 0;
}
