/*
 * Starts the clock and the capture, and shuts the devices down in a fixed order. start_devices
 * clears the closed flag, and close_devices sets it, so the shutdown runs once per start. Capture
 * begins in start_devices or, for a later first scene, in a separate call to start_capture.
 */
#include "platform/devices.h"

#include "platform/audio_pump.h"
#include "platform/clock.h"
#include "platform/clock_control.h"
#include "platform/dac_state.h"
#include "platform/display.h"
#include "platform/options.h"
#include "platform/recorder.h"
#include "platform/scene_start.h"
#include "platform/sdl_subsystems.h"
#include "platform/video_capture.h"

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
  // Set before the work, so that a call made during the shutdown returns at once.
  closed = true;
  clock_stop();
  std::optional<RecordingError> failure = audio_shutdown();
  close_display();
  const std::optional<RecordingError> csv_failure = recorder_close();
  if (!failure) failure = csv_failure;
  sdl_stop_all();
  video_close();
  // Reported last, with the devices already closed; an audio failure takes precedence over the
  // recorder's.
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
