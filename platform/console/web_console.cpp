// The console in the page: text goes to the page's 80 x 25 text screen and
// keys come from its keyboard and taps, through the page's DemoPage object.
// There is no terminal, no signal and no wake-up pipe: a wait for a key
// sleeps, which hands the browser its turn.

#include <emscripten.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/console/console.h"
#include "platform/console/cp437.h"
#include "platform/console/keyboard.h"
#include "platform/console/signals.h"
#include "platform/exit/exit.h"

namespace {

// Code page 437's upper half in Unicode; the lower half is ASCII.
constexpr std::array<char16_t, 128> upper_half = {
    0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7, 0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee,
    0x00ec, 0x00c4, 0x00c5, 0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9, 0x00ff, 0x00d6,
    0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192, 0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa,
    0x00ba, 0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510, 0x2514,
    0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c,
    0x2588, 0x2584, 0x258c, 0x2590, 0x2580, 0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4,
    0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6, 0x03b5, 0x2229, 0x2261, 0x00b1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00f7, 0x2248, 0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0,
};

// How long a wait for a key sleeps between looks.
constexpr int key_poll_ms = 10;

EM_JS(void, page_write, (const char* text), { DemoPage.write(UTF8ToString(text)); });
EM_JS(int, page_take_key, (), { return DemoPage.takeKey(); });
EM_JS(void, page_clear_keys, (), { DemoPage.clearKeys(); });

void append_utf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

}  // namespace

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const char byte : text) {
    const auto b = static_cast<uint8_t>(byte);
    append_utf8(out, b < 0x80 ? char16_t{b} : upper_half[b - 0x80]);
  }
  return out;
}

namespace {
bool console_quiet = false;
}  // namespace

void set_console_quiet(bool quiet) { console_quiet = quiet; }

void console_write(std::string_view text) {
  check_break();
  if (console_quiet) return;
  page_write(cp437_to_utf8(text).c_str());
}

void console_end_line() { console_write("\n"); }

struct Keyboard::State {};

Keyboard::Keyboard() : state_(std::make_unique<State>()) {}

Keyboard::~Keyboard() = default;

uint8_t Keyboard::read_key() {
  for (;;) {
    check_break();
    const int key = page_take_key();
    if (key >= 0) return static_cast<uint8_t>(key);
    emscripten_sleep(key_poll_ms);
    // After a turn, in which the browser painted the text written before.
    do_wait_work();
  }
}

void Keyboard::discard_pending_keys() { page_clear_keys(); }

void Keyboard::restore_terminal() {}

void Keyboard::wake_input_wait() {}

void install_break_signals() {}
