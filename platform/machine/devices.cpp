#include "platform/machine/devices.h"

#include <cstdio>
#include <memory>

#include "platform/audio/audio_pump.h"
#include "platform/capture/audio_recording.h"
#include "platform/capture/capture_failure.h"
#include "platform/capture/recorder.h"
#include "platform/capture/sync_log.h"
#include "platform/capture/video_capture.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/console/terminal.h"
#include "platform/exit/exit.h"
#include "platform/machine/backend.h"
#include "platform/machine/key_script.h"
#include "platform/machine/options.h"
#include "platform/machine/scene_start.h"
#include "platform/screen/dac_state.h"
#include "platform/screen/headless_display.h"
#include "platform/screen/mode13.h"
#include "platform/sdl/sdl_subsystems.h"
#include "platform/time/clock.h"
#include "platform/time/clock_control.h"
#include "platform/time/clock_events.h"
#include "platform/time/time_model.h"

namespace {

bool closed = false;

void console_line(std::string_view text) {
  console_write(text);
  console_end_line();
}

void shut_down() {
  close_devices();
  restore_terminal();
}

// A virtual refresh: the audio up to it first, so the recorder's order probe
// hears the music as it stands at that instant.
void at_virtual_refresh(int64_t refresh) {
  audio_advance_to(time_model::refresh_time(refresh));
  if (display_is_open()) {
    recorder_at_refresh(refresh);
    video_at_refresh(refresh);
  }
}

// Paused, the music holds where the listener is and the window says so; a
// frame step plays on unheard.
void at_hold_changed(ClockHold hold) {
  if (hold == ClockHold::paused) {
    audio_pause();
  } else {
    audio_resume(hold == ClockHold::stepping);
  }
  display_show_paused(hold != ClockHold::running);
}

}  // namespace

void attach_devices() {
  set_ending_devices({console_line, discard_pending_keys, wake_input_wait, shut_down});
  detach_clock_listeners();
  on_virtual_refresh(at_virtual_refresh);
  set_presenter(present_display);
  on_real_time_wait(pump_display_events);
  on_real_time_wait([] { audio_advance_to(clock_now()); });
  on_frame_shown(recorder_frame_shown);
  on_hold_changed(at_hold_changed);
  on_frame_shown(sync_log_frame_shown);
  set_timeline_listener(audio_recording_timeline);
  set_sound_listener([](int64_t first, const int16_t* interleaved, size_t frames, const AudioFormat& format) {
    audio_recording_sound(first, interleaved, frames, format);
    video_sound(first, interleaved, frames, format);
  });
  set_picture_delay(display_picture_delay);
  attach_key_script();
  attach_backend();
}

void start_devices() {
  closed = false;
  const Options& o = options();
  set_frame_rate(o.fps);
  attach_devices();
  const bool virtual_start = starts_in_virtual_time();
  // A run that may go real gets this machine's real time and audio device.
  if (!o.virtual_time()) {
    use_real_time(make_real_time());
    use_audio_device(make_audio_device());
  }
  clock_start(virtual_start);
  std::string error;
  if (o.sync_log && !sync_log_open(*o.sync_log, error)) {
    std::fprintf(stderr, "demo: cannot write the sync log %s: %s\n", o.sync_log->c_str(), error.c_str());
    exit_program(1);
  }
  if (virtual_start) {
    use_display(std::make_unique<HeadlessDisplay>());
  } else {
    use_display(make_window(options()));
  }
  // A show started at a later scene starts capturing there.
  if (o.from_scene == 0) start_capture();
}

void start_capture() {
  const Options& o = options();
  if (o.record_dir) {
    recorder_start(*o.record_dir, RecordedFrames::pictures, o.record_threads);
    // An output that already plays writes its audio.wav from here on.
    audio_recording_start(*o.record_dir);
  }
  if (o.record_index_dir) recorder_start(*o.record_index_dir, RecordedFrames::crcs);
  if (o.video_file)
    video_start(*o.video_file, VideoSettings{o.video_fps, o.video_size, o.video_codec, o.crt});
}

void go_live_in_real_time() {
  // The music is rendered exactly up to this instant, then the device plays on from there.
  audio_advance_to(clock_now());
  clock_switch_to_real();
  if (!audio_switch_to_device()) {
    std::fprintf(stderr, "demo: cannot open the audio device; the show goes on without sound\n");
  }
  use_display(make_window(options()));
}

void close_devices() {
  if (closed) return;
  closed = true;
  clock_stop();
  audio_shutdown();
  close_display();
  // Every capture is closed as far as it got, whichever failed; the first
  // failure is the one reported.
  const std::optional<CaptureError> wav_failure = audio_recording_close();
  const std::optional<CaptureError> frames_failure = recorder_close();
  sdl_stop_all();
  const std::optional<CaptureError> video_failure = video_close();
  backend_devices_closed();
  for (const auto& failure : {wav_failure, frames_failure, video_failure}) {
    if (failure) capture_failed(*failure);
  }
}

void reset_devices_for_tests() {
  clock_stop();
  reset_audio();
  reset_display();
  reset_recorder();
  reset_audio_recording();
  reset_capture_failure();
  reset_sync_log();
  reset_video();
  reset_dac();
  sdl_stop_all();
  reset_clock();
  use_real_time(nullptr);
  detach_clock_listeners();
  reset_key_script();
  closed = false;
}
