#include "platform/machine/scene_start.h"

#include <cstdio>

#include "platform/audio/audio_pump.h"
#include "platform/time/clock_control.h"
#include "platform/machine/devices.h"
#include "platform/screen/display.h"
#include "platform/machine/options.h"

bool starts_in_virtual_time() { return options().virtual_time() || options().from_scene > 0; }

void scene_start_reached(int scene) {
  const Options& o = options();
  if (o.from_scene == 0 || scene != o.from_scene) return;
  start_capture();
  if (o.virtual_time()) return;
  // The music is rendered exactly up to this instant, then the device plays on from there.
  audio_advance_to(clock_now());
  clock_switch_to_real();
  if (!audio_switch_to_device()) {
    std::fprintf(stderr, "demo: cannot open the audio device; the show goes on without sound\n");
  }
  display_switch_to_window();
}
