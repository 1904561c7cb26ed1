/*
 * Keeps a run on virtual time until its chosen scene begins, then starts capture before any switch
 * to real time.
 */
#include "platform/machine/scene_start.h"

#include "platform/machine/devices.h"
#include "platform/machine/options.h"

bool starts_in_virtual_time() { return options().virtual_time() || options().from_scene > 0; }

void scene_start_reached(int scene) {
  const Options& o = options();
  if (o.from_scene == 0 || scene != o.from_scene) return;
  start_capture();
  if (!o.virtual_time()) go_live_in_real_time();
}
