/*
 * Turns typed show times into nanoseconds and nanoseconds back into text. The last character of
 * the input picks the grammar: a unit letter leads to the units form, anything else to the colon
 * form. Both walk a cursor forward over the text and give nothing at the first thing that does not
 * fit, so no partial result gets out.
 */
#include "platform/time/show_time.h"

#include <array>
#include <cstdio>

#include "platform/time/time_model.h"

namespace {

constexpr int64_t max_seconds = 100LL * 3600;  // far past any show, and far from overflow

// The cursor never passes the end: peek gives '\0' there, which is neither digit, point, colon nor
// unit, so the loops stop by themselves.
struct Reader {
  std::string_view text;
  size_t at = 0;

  bool done() const { return at == text.size(); }
  char peek() const { return done() ? '\0' : text[at]; }
  bool is_digit() const { return peek() >= '0' && peek() <= '9'; }

  // Whole digits; nothing when none stand here.
  std::optional<int64_t> whole() {
    if (!is_digit()) return std::nullopt;
    int64_t value = 0;
    while (is_digit()) {
      value = value * 10 + (text[at++] - '0');
      // Checked after each digit, so value is at most 360,000 before the next multiplication and
      // cannot overflow however long the input.
      if (value > max_seconds) return std::nullopt;
    }
    return value;
  }

  // A point and up to nine decimals, as nanoseconds; 0 when no point stands here.
  std::optional<int64_t> fraction() {
    if (peek() != '.') return 0;
    ++at;
    if (!is_digit()) return std::nullopt;
    int64_t ns = 0;
    int64_t scale = time_model::ns_per_second;
    while (is_digit()) {
      scale /= 10;
      // The ninth decimal has scale 1; a tenth brings it to 0 and is refused, not rounded.
      if (scale == 0) return std::nullopt;
      ns += (text[at++] - '0') * scale;
    }
    return ns;
  }
};

// "1h2m3.5s", any of its parts left out but not all, in this order.
std::optional<int64_t> parse_units(std::string_view text) {
  Reader r{text};
  constexpr std::array<std::pair<char, int64_t>, 3> units{{{'h', 3600}, {'m', 60}, {'s', 1}}};
  int64_t ns = 0;
  size_t next_unit = 0;
  bool any = false;
  while (!r.done()) {
    const auto number = r.whole();
    if (!number) return std::nullopt;
    const auto fraction = r.fraction();
    if (!fraction) return std::nullopt;
    // The search starts after the last unit used, so "5m1h" and "5m5m" both fail.
    size_t unit = next_unit;
    while (unit < units.size() && units[unit].first != r.peek()) ++unit;
    if (unit == units.size()) return std::nullopt;
    // Only the seconds may carry decimals.
    if (*fraction != 0 && units[unit].first != 's') return std::nullopt;
    ++r.at;
    ns += *number * units[unit].second * time_model::ns_per_second + *fraction;
    next_unit = unit + 1;
    any = true;
  }
  return any ? std::optional<int64_t>(ns) : std::nullopt;
}

// "95.5", "1:35.5", "1:02:03.5": the fields after the first are two digits, under 60.
std::optional<int64_t> parse_clock(std::string_view text) {
  Reader r{text};
  auto first = r.whole();
  if (!first) return std::nullopt;
  int64_t seconds = *first;
  int fields = 1;
  while (r.peek() == ':') {
    ++r.at;
    const size_t begin = r.at;
    const auto field = r.whole();
    // With "1:02:03" seconds goes 1, 62, 3723.
    if (!field || r.at - begin != 2 || *field >= 60 || ++fields > 3) return std::nullopt;
    seconds = seconds * 60 + *field;
    if (seconds > max_seconds) return std::nullopt;
  }
  const auto fraction = r.fraction();
  // Text left over, as in "1:35x", refuses the whole input.
  if (!fraction || !r.done()) return std::nullopt;
  return seconds * time_model::ns_per_second + *fraction;
}

}  // namespace

std::optional<int64_t> parse_show_time(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char last = text.back();
  if (last == 'h' || last == 'm' || last == 's') return parse_units(text);
  return parse_clock(text);
}

std::string format_show_time(int64_t ns, bool tenths) {
  if (ns < 0) ns = 0;
  // Whole tenths are cut first and the seconds taken from them, so 95.59 s gives 955 and "1:35.5".
  const auto total_tenths = static_cast<long long>(ns / (time_model::ns_per_second / 10));
  const long long seconds = total_tenths / 10;
  char text[64];
  int length = 0;
  if (seconds >= 3600) {
    length = std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                           seconds % 60);
  } else {
    length = std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  }
  if (tenths)
    std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ".%lld", total_tenths % 10);
  return text;
}
