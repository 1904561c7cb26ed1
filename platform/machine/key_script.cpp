/*
 * Parses a key script and presses its keys during a run in virtual time. Two clock events share
 * next_, the index of the next unpressed key: a refresh presses the keys that are due, a hold
 * presses the next one whatever its refresh. Keys go strictly in script order, so an early refresh
 * listed behind a later one waits its turn.
 */
#include "platform/machine/key_script.h"

#include <charconv>
#include <utility>

#include "platform/machine/show_controls.h"
#include "platform/time/machine_clock.h"

namespace {

std::optional<ShowControl> key_named(std::string_view name) {
  if (name == "space" || name == "pause") return ShowControl::pause;
  if (name == "right" || name == "period") return ShowControl::step;
  if (name == "escape") return ShowControl::break_show;
  return std::nullopt;
}

}  // namespace

// The keys due by this refresh, up to one that pauses: the rest wait for the
// hold (a frame step's refreshes included).
void KeyScript::at_refresh(MachineClock& clock, int64_t refresh) {
  // The hold is asked again before each key, as the last one may have paused: with
  // 10:pause,10:right, refresh 10 presses the pause and while_held() the step.
  while (next_ < keys_.size() && keys_[next_].refresh <= refresh && clock.hold() == ClockHold::running) {
    apply_show_control(keys_[next_++].control);
  }
}

void KeyScript::while_held() {
  if (next_ < keys_.size()) {
    apply_show_control(keys_[next_++].control);
  } else {
    // Pause also ends a pause; without this a paused run would stand still for good.
    apply_show_control(ShowControl::pause);
  }
}

void KeyScript::attach(MachineClock& clock) {
  if (keys_.empty()) return;
  // The listeners keep this pointer, so the KeyScript must stay in place while the clock can call
  // them.
  clock.on_virtual_refresh([this, &clock](int64_t refresh) { at_refresh(clock, refresh); });
  clock.on_virtual_hold([this] { while_held(); });
}

std::optional<std::vector<ScriptedKey>> parse_key_script(std::string_view text, std::string& error) {
  std::vector<ScriptedKey> keys;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // A trailing comma leaves no text and is accepted; an empty item between two commas is refused
    // below.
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
