/*
 * Holds the running scene and the probe for the heard music position, and passes each scene change
 * on to the video, the later-scene start, the recorder and the sync log.
 */
#include "platform/machine/show.h"

#include "platform/capture/recorder.h"
#include "platform/capture/sync_log.h"
#include "platform/capture/video_capture.h"
#include "platform/machine/scene_start.h"

namespace {
int current_scene = 0;
HeardProbe heard_probe = nullptr;
}  // namespace

void show_scene_begins(int scene) {
  // Tested before current_scene is overwritten: a 0 reported while no scene runs must not end the
  // video.
  if (scene == 0 && current_scene != 0) video_show_ended();
  current_scene = scene;
  // A later scene's start goes live first, so a recording begun there sees its scene.
  scene_start_reached(scene);
  recorder_scene_begins(scene);
  sync_log_scene_begins(scene);
}

int show_scene() { return current_scene; }

void set_order_probe(OrderProbe probe) { recorder_set_order_probe(probe); }

void set_heard_probe(HeardProbe probe) { heard_probe = probe; }

HeardPosition show_music_heard() { return heard_probe ? heard_probe() : HeardPosition{}; }

void set_progress_total(double seconds) { video_set_progress_total(seconds); }
