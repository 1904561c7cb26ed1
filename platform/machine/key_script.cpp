/*
 * Turns a text of timed keys into show controls and applies them as virtual time passes. The
 * parser either returns the whole list or rejects it at the first bad item. Once attached, the
 * script moves through the list with a single index, advanced by refreshes while the show runs and
 * by the clock's hold calls while it is paused.
 */
#include "platform/machine/key_script.h"

#include <charconv>
#include <utility>

#include "platform/machine/show_controls.h"
#include "platform/time/machine_clock.h"

namespace {

struct NamedKey {
  std::string_view name;
  ShowControl control;
};

// Names match exactly, case included, and two may share a control. The parser's error text lists
// them by hand, so a new name belongs there too.
constexpr NamedKey named_keys[] = {
    {"space", ShowControl::pause},
    {"pause", ShowControl::pause},
    {"period", ShowControl::step},
    {"comma", ShowControl::frame_back},
    {"escape", ShowControl::break_show},
    {"left", ShowControl::seek_back},
    {"right", ShowControl::seek_forward},
    {"j", ShowControl::seek_back_far},
    {"l", ShowControl::seek_forward_far},
    {"home", ShowControl::seek_start},
    {"0", ShowControl::seek_start},
    {"1", ShowControl::seek_10_percent},
    {"2", ShowControl::seek_20_percent},
    {"3", ShowControl::seek_30_percent},
    {"4", ShowControl::seek_40_percent},
    {"5", ShowControl::seek_50_percent},
    {"6", ShowControl::seek_60_percent},
    {"7", ShowControl::seek_70_percent},
    {"8", ShowControl::seek_80_percent},
    {"9", ShowControl::seek_90_percent},
    {"m", ShowControl::mute},
    {"up", ShowControl::volume_up},
    {"down", ShowControl::volume_down},
};

std::optional<ShowControl> key_named(std::string_view name) {
  for (const NamedKey& key : named_keys) {
    if (key.name == name) return key.control;
  }
  return std::nullopt;
}

}  // namespace

// The keys due by this refresh, up to one that pauses: the rest wait for the
// hold (a frame step's refreshes included).
void KeyScript::at_refresh(MachineClock& clock, int64_t refresh) {
  if (suspended_) return;
  // If the run had shown 500 refreshes and a seek went live at 200, the offset is 300 and refresh
  // 201 counts as 501.
  shown_ = refresh + offset_;
  while (next_ < keys_.size() && keys_[next_].refresh <= shown_ && clock.hold() == ClockHold::running) {
    // The index moves on before the control is applied, so no key is pressed twice.
    apply_show_control(keys_[next_++].control);
  }
}

void KeyScript::while_held() {
  if (suspended_) return;
  if (next_ < keys_.size()) {
    apply_show_control(keys_[next_++].control);
  } else {
    // Pause toggles, so this releases the hold; otherwise virtual time would stand still for good.
    apply_show_control(ShowControl::pause);
  }
}

void KeyScript::attach(MachineClock& clock) {
  if (keys_.empty()) return;
  // The listeners capture this object's address, so it must stay in place while the clock can call
  // them.
  clock.on_virtual_refresh([this, &clock](int64_t refresh) { at_refresh(clock, refresh); });
  clock.on_virtual_hold([this] { while_held(); });
}

std::optional<std::vector<ScriptedKey>> parse_key_script(std::string_view text, std::string& error) {
  std::vector<ScriptedKey> keys;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // One comma at the end is accepted, since nothing is left to parse; an empty item before
    // another is an error.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t colon = item.find(':');
    ScriptedKey key;
    const std::string_view number = item.substr(0, colon);
    // The number must fill everything before the colon: "120:pause" gives 120, "12x:pause" fails.
    const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), key.refresh);
    const auto named = colon == std::string_view::npos ? std::nullopt : key_named(item.substr(colon + 1));
    if (number.empty() || failure != std::errc() || end != number.data() + number.size() || key.refresh < 0 ||
        !named) {
      error.assign(1, '"').append(item).append(
          "\" is not REFRESH:KEY (space, pause, period, comma, escape, left, right, j, l, home, 0 to 9, m, "
          "up "
          "or down)");
      return std::nullopt;
    }
    key.control = *named;
    // Order is kept as written, not sorted: in "300:m,100:up" the second key also waits for
    // refresh 300.
    keys.push_back(key);
  }
  return keys;
}
