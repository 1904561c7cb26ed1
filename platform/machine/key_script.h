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
// pause, escape, period (a frame on while paused), comma (a frame back while
// paused), left and right (5 s back and on), j and l (10 s), home, 0 to 9
// (the start, a tenth of the show to nine tenths), m, up and down (mute and
// the volume).
//
// REFRESH counts the refreshes the run has shown: a seek does not turn it
// back, and the refreshes of the run-up to a seek's moment are not counted.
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
  // From a seek's start to the moment it goes live, no refresh is counted.
  void suspend() { suspended_ = true; }
  // Live again at the show's refresh `refresh`, which the run counts as the
  // refresh it had reached.
  void resume_at(int64_t refresh) {
    suspended_ = false;
    offset_ = shown_ - refresh;
  }

 private:
  void at_refresh(MachineClock& clock, int64_t refresh);
  void while_held();

  std::vector<ScriptedKey> keys_;
  size_t next_ = 0;
  bool suspended_ = false;
  // The run's count of the refreshes shown, less the show's refresh.
  int64_t offset_ = 0;
  int64_t shown_ = 0;
};
