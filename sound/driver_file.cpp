/*
 * Turns the text of a driver file into a CardProfile, or into an error with its line and message.
 * The text is cut into lines, and after the identification line each key is looked up in a table
 * of setters that write into one local profile. Small parsers check the form and range of every
 * value before it is stored. Checks that compare keys with each other wait until the last line is
 * read, so keys may come in any order. output_rate later works out the playing rate from a filled
 * profile.
 */
#include "sound/driver_file.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

namespace {

constexpr std::string_view blanks = " \t";
// The player renders at 8,000 Hz or more; below it, it stops the program.
constexpr int lowest_rate = 8000;

// The result is a view into the same text, so it lives only as long as that text does.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(blanks);
  // A blank line has no first character to keep; substr with npos as its start would throw.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  while (true) {
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return words;
    s.remove_prefix(first);
    // The last word has no blank after it, so npos is cut down to the length left.
    const auto end = std::min(s.find_first_of(blanks), s.size());
    words.push_back(s.substr(0, end));
    s.remove_prefix(end);
  }
}

// The whole word must be the number: "7x" stops before its end and is refused, as are an empty
// word and a value too big for long. "-1" does parse, and falls to the low limit instead.
std::optional<long> parse_number(std::string_view word, int base, long low, long high) {
  long value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (ec != std::errc() || end != word.data() + word.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

// A port is written the DOS way, hexadecimal with an "h": 220h.
std::optional<long> parse_port(std::string_view word) {
  // At least one digit must stand before the "h". 220h becomes "220" in base 16, which is 544;
  // "0x220h" is refused because parsing stops at the x.
  if (word.size() < 2 || (word.back() != 'h' && word.back() != 'H')) return std::nullopt;
  return parse_number(word.substr(0, word.size() - 1), 16, 0, 0xFFFF);
}

std::optional<long> parse_irq(std::string_view word) { return parse_number(word, 10, 0, 15); }
std::optional<long> parse_dma(std::string_view word) { return parse_number(word, 10, 0, 7); }

using Parse = std::function<std::optional<long>(std::string_view)>;

// The parser's range must fit T, since the cast doesn't check. Values before a bad word stay in
// out, which does no harm as the caller then drops the whole profile.
template <typename T>
bool parse_list(const std::vector<std::string_view>& words, const Parse& parse, std::vector<T>& out) {
  if (words.empty()) return false;
  for (auto word : words) {
    const auto value = parse(word);
    if (!value) return false;
    out.push_back(static_cast<T>(*value));
  }
  return true;
}

// A default is one accepted value, or "none" when auto-detect finds nothing.
template <typename T>
bool parse_default(const std::vector<std::string_view>& words, const Parse& parse, std::optional<T>& out) {
  if (words.size() != 1) return false;
  // Success with out left empty, which differs from a word that cannot be parsed.
  if (words[0] == "none") return true;
  const auto value = parse(words[0]);
  if (!value) return false;
  out = static_cast<T>(*value);
  return true;
}

// An empty default passes whatever the list holds.
template <typename T>
bool accepted(const std::optional<T>& value, const std::vector<T>& allowed) {
  return !value || std::find(allowed.begin(), allowed.end(), *value) != allowed.end();
}

// The message text `before"key"after`, built by appending: GCC 12 at -O3
// takes "..." + std::string(key) for a copy that may overlap itself and says
// so (-Wrestrict), which it is not.
std::string about_key(std::string_view before, std::string_view key, std::string_view after) {
  std::string text;
  text.reserve(before.size() + key.size() + after.size() + 2);
  text.append(before).append(1, '"').append(key).append(1, '"').append(after);
  return text;
}

DriverFileResult failure(DriverFileError error, int line, std::string message) {
  return DriverFileResult{std::nullopt, error, line, std::move(message)};
}

}  // namespace

// With a cap of 44100 and a budget of 352800, 16 voices give 22050 Hz and 32 give 11025. 64 voices
// would give 5512, so the floor of 8000 applies. Zero voices leave the budget out, which also
// avoids dividing by zero.
int CardProfile::output_rate(int khz, int voices) const {
  int cap = rate_cap;
  if (voice_budget > 0 && voices > 0) cap = std::min(cap, voice_budget / voices);
  return std::max(khz > 0 ? std::min(khz * 1000, cap) : cap, lowest_rate);
}

DriverFileResult parse_driver_file(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // The last line may lack its newline; remove_prefix must not go past the end.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  // The match is exact: even a trailing blank is refused.
  if (lines.empty() || lines[0] != driver_identification)
    return failure(DriverFileError::bad_identification, 1, "no identification line");

  CardProfile profile;
  using Setter = std::function<bool(std::string_view rest, const std::vector<std::string_view>& words)>;
  // Each setter made here keeps a reference to a field of profile, so profile must stay in place
  // while the table is in use.
  auto number = [](int& field, long low, long high) {
    return [&field, low, high](std::string_view, const std::vector<std::string_view>& words) {
      if (words.size() != 1) return false;
      const auto value = parse_number(words[0], 10, low, high);
      if (value) field = static_cast<int>(*value);
      return value.has_value();
    };
  };
  const std::map<std::string_view, Setter> setters = {
      {"name",
       [&](std::string_view rest, const std::vector<std::string_view>&) {
         // The name takes the rest of the line, inner blanks included, where other keys take
         // separate words.
         profile.name = std::string(rest);
         return !rest.empty() && rest.size() <= 64;
       }},
      {"rate", number(profile.rate_cap, lowest_rate, 48000)},
      {"voice_budget", number(profile.voice_budget, 0, 1 << 24)},
      {"bits",
       [&](std::string_view, const std::vector<std::string_view>& words) {
         // The range alone would let 9 to 15 through.
         return number(profile.bits, 8, 16)({}, words) && (profile.bits == 8 || profile.bits == 16);
       }},
      {"channels", number(profile.channels, 1, 2)},
      {"interpolation",
       [&](std::string_view, const std::vector<std::string_view>& words) {
         static const std::map<std::string_view, Interpolation> names = {{"none", Interpolation::none},
                                                                         {"linear", Interpolation::linear},
                                                                         {"cubic", Interpolation::cubic},
                                                                         {"sinc", Interpolation::sinc}};
         if (words.size() != 1 || !names.contains(words[0])) return false;
         profile.interpolation = names.at(words[0]);
         return true;
       }},
      {"ports", [&](auto, const auto& words) { return parse_list(words, parse_port, profile.ports); }},
      {"irqs", [&](auto, const auto& words) { return parse_list(words, parse_irq, profile.irqs); }},
      {"dmas", [&](auto, const auto& words) { return parse_list(words, parse_dma, profile.dmas); }},
      {"default_port",
       [&](auto, const auto& words) { return parse_default(words, parse_port, profile.default_port); }},
      {"default_irq",
       [&](auto, const auto& words) { return parse_default(words, parse_irq, profile.default_irq); }},
      {"default_dma",
       [&](auto, const auto& words) { return parse_default(words, parse_dma, profile.default_dma); }},
  };

  // Holds the line of each key, both to catch repeats and to place errors found after the loop.
  std::map<std::string_view, int> seen;
  for (size_t i = 1; i < lines.size(); ++i) {
    const int line_number = static_cast<int>(i) + 1;
    const auto line = trim(lines[i]);
    // A '#' counts only at the start: "rate 22050 # top" has three words and is refused.
    if (line.empty() || line[0] == '#') continue;
    const auto key = line.substr(0, std::min(line.find_first_of(blanks), line.size()));
    const auto setter = setters.find(key);
    if (setter == setters.end())
      return failure(DriverFileError::bad_profile, line_number, about_key("unknown key ", key, ""));
    if (seen.contains(setter->first))
      return failure(DriverFileError::bad_profile, line_number, about_key("", key, " given twice"));
    seen[setter->first] = line_number;
    const auto rest = trim(line.substr(key.size()));
    if (!setter->second(rest, split_words(rest)))
      return failure(DriverFileError::bad_profile, line_number, about_key("bad value for ", key, ""));
  }

  const int end_line = static_cast<int>(lines.size()) + 1;
  // The map is sorted, so the first missing key in alphabetical order is reported, one line past
  // the end.
  for (const auto& [key, setter] : setters) {
    if (key != "voice_budget" && !seen.contains(key))
      return failure(DriverFileError::bad_profile, end_line, about_key("", key, " missing"));
  }
  // Every default key has been seen by now, so seen gives its real line.
  if (!accepted(profile.default_port, profile.ports))
    return failure(DriverFileError::bad_profile, seen["default_port"], "default port not among the ports");
  if (!accepted(profile.default_irq, profile.irqs))
    return failure(DriverFileError::bad_profile, seen["default_irq"], "default IRQ not among the IRQs");
  if (!accepted(profile.default_dma, profile.dmas))
    return failure(DriverFileError::bad_profile, seen["default_dma"],
                   "default DMA channel not among the DMAs");
  return DriverFileResult{std::move(profile), DriverFileError::none, 0, {}};
}
