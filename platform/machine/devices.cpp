#include "platform/machine/devices.h"

#include "platform/audio/audio_pump.h"
#include "platform/time/clock.h"
#include "platform/time/clock_control.h"
#include "platform/screen/dac_state.h"
#include "platform/screen/display.h"
#include "platform/machine/options.h"
#include "platform/capture/recorder.h"
#include "platform/machine/scene_start.h"
#include "platform/sdl/sdl_subsystems.h"
#include "platform/capture/video_capture.h"

namespace {
bool closed = false;
}

void start_devices() {
  closed = false;
  clock_start(starts_in_virtual_time());
  // A show started at a later scene starts capturing there.
  if (options().from_scene == 0) start_capture();
}

void start_capture() {
  const Options& o = options();
  if (o.record_dir) {
    recorder_start(*o.record_dir);
    // An output that already plays writes its audio.wav from here on.
    audio_begin_recording();
  }
  if (o.video_file) video_start(*o.video_file, o.video_fps);
}

void close_devices() {
  if (closed) return;
  closed = true;
  clock_stop();
  std::optional<RecordingError> failure = audio_shutdown();
  close_display();
  const std::optional<RecordingError> csv_failure = recorder_close();
  if (!failure) failure = csv_failure;
  sdl_stop_all();
  video_close();
  if (failure) recording_failed(failure->file, failure->cause);
}

void reset_devices_for_tests() {
  clock_stop();
  reset_audio();
  reset_display();
  reset_recorder();
  reset_video();
  reset_dac();
  sdl_stop_all();
  reset_clock();
  closed = false;
}
