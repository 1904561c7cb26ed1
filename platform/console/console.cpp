#include "platform/console/console.h"

#include <langinfo.h>

#include <cstdio>
#include <cstring>

#include "platform/console/cp437.h"
#include "platform/exit/exit.h"

namespace {

bool locale_is_utf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

}  // namespace

namespace {
bool console_quiet = false;
}  // namespace

void set_console_quiet(bool quiet) { console_quiet = quiet; }

void console_write(std::string_view text) {
  check_break();
  if (console_quiet) return;
  if (locale_is_utf8()) {
    const std::string converted = cp437_to_utf8(text);
    std::fwrite(converted.data(), 1, converted.size(), stdout);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  // Flushed at once, so a menu stands on the screen before its key wait.
  std::fflush(stdout);
}

void console_end_line() { console_write("\n"); }
