#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/show_control.h"

// Keys for a run in virtual time, as the window would have had them: a test
// pauses, steps and ends a headless run at chosen refreshes through the
// variable DEMO_TEST_KEYS, "REFRESH:KEY,REFRESH:KEY,...", KEY one of space,
// pause, right, period, escape.
//
// Each key is pressed once the show stands at or past its refresh; while the
// show is paused, time stands too, so the keys that follow come one after
// another (after each frame step has ended), whatever their refreshes. When
// the keys run out a paused show goes on.

struct ScriptedKey {
  int64_t refresh = 0;
  ShowControl control = ShowControl::pause;
};

// The keys of a script, or none with the cause in error.
std::optional<std::vector<ScriptedKey>> parse_key_script(std::string_view text, std::string& error);

class MachineClock;

// The keys of one run, pressed as the clock comes to them.
class KeyScript {
 public:
  explicit KeyScript(std::vector<ScriptedKey> keys) : keys_(std::move(keys)) {}
  // Hears the clock's virtual refreshes and the holds that press the keys
  // (none when there are no keys: nothing is pressed).
  void attach(MachineClock& clock);

 private:
  void at_refresh(MachineClock& clock, int64_t refresh);
  void while_held();

  std::vector<ScriptedKey> keys_;
  size_t next_ = 0;
};
