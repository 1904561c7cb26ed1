#include "platform/machine/key_script.h"

#include <charconv>
#include <utility>

#include "platform/machine/show_controls.h"
#include "platform/time/clock_control.h"
#include "platform/time/clock_events.h"

namespace {

struct KeyScript {
  std::vector<ScriptedKey> keys;
  size_t next = 0;
};

KeyScript& script() {
  static KeyScript s;
  return s;
}

std::optional<ShowControl> key_named(std::string_view name) {
  if (name == "space" || name == "pause") return ShowControl::pause;
  if (name == "right" || name == "period") return ShowControl::step;
  if (name == "escape") return ShowControl::break_show;
  return std::nullopt;
}

// The keys due by this refresh, up to one that pauses: the rest wait for the
// hold (a frame step's refreshes included).
void at_refresh(int64_t refresh) {
  KeyScript& s = script();
  while (s.next < s.keys.size() && s.keys[s.next].refresh <= refresh && clock_hold() == ClockHold::running) {
    apply_show_control(s.keys[s.next++].control);
  }
}

void while_held() {
  KeyScript& s = script();
  if (s.next < s.keys.size()) {
    apply_show_control(s.keys[s.next++].control);
  } else {
    apply_show_control(ShowControl::pause);
  }
}

}  // namespace

std::optional<std::vector<ScriptedKey>> parse_key_script(std::string_view text, std::string& error) {
  std::vector<ScriptedKey> keys;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t colon = item.find(':');
    ScriptedKey key;
    const std::string_view number = item.substr(0, colon);
    const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), key.refresh);
    const auto named = colon == std::string_view::npos ? std::nullopt : key_named(item.substr(colon + 1));
    if (number.empty() || failure != std::errc() || end != number.data() + number.size() || key.refresh < 0 ||
        !named) {
      error.assign(1, '"').append(item).append(
          "\" is not REFRESH:KEY (space, pause, right, period or escape)");
      return std::nullopt;
    }
    key.control = *named;
    keys.push_back(key);
  }
  return keys;
}

void use_key_script(std::vector<ScriptedKey> keys) { script() = KeyScript{std::move(keys), 0}; }

void attach_key_script() {
  if (script().keys.empty()) return;
  on_virtual_refresh(at_refresh);
  on_virtual_hold(while_held);
}

void reset_key_script() { script() = KeyScript{}; }
