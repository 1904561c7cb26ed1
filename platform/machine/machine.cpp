#include "platform/machine/machine.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio/audio_pump.h"
#include "platform/capture/audio_recording.h"
#include "platform/capture/capture_failure.h"
#include "platform/capture/recorder.h"
#include "platform/capture/sync_log.h"
#include "platform/capture/video_capture.h"
#include "platform/console/console.h"
#include "platform/exit/exit.h"
#include "platform/machine/backend.h"
#include "platform/machine/show_controls.h"
#include "platform/screen/headless_display.h"
#include "platform/sdl/sdl_subsystems.h"
#include "platform/time/time_model.h"

namespace {

Machine* running = nullptr;

void console_line(std::string_view text) {
  console_write(text);
  console_end_line();
}

void shut_down() {
  if (running == nullptr) return;
  running->close();
  running->keyboard().restore_terminal();
}

void discard_keys() {
  if (running != nullptr) running->keyboard().discard_pending_keys();
}

// Async-signal-safe, as the keyboard's wake-up is.
void wake_input() {
  if (running != nullptr) running->keyboard().wake_input_wait();
}

// A show started at a later scene (--from-scene N) runs silently in virtual
// time until scene N begins; from there it goes on as a run from the start
// would: in real time with the window and the audio device at the music's
// position, or, in virtual time, with the recording and the video starting at
// that instant.
bool starts_in_virtual_time(const Options& o) { return o.virtual_time() || o.from_scene > 0; }

}  // namespace

Machine::Machine(const Options& options, std::vector<ScriptedKey> keys)
    : previous_(running), options_(options), key_script_(std::move(keys)) {
  running = this;
  ending_.set_devices({console_line, discard_keys, wake_input, shut_down});
  attach();
  start();
}

Machine::~Machine() {
  close();
  running = previous_;
}

Machine& Machine::current() {
  if (running == nullptr) {
    std::fputs("demo: no machine runs\n", stderr);
    std::abort();
  }
  return *running;
}

// A virtual refresh: the audio up to it first, so the recorder's order probe
// hears the music as it stands at that instant. Only the captures want its frame.
void Machine::at_virtual_refresh(int64_t refresh) {
  audio_.advance_to(time_model::refresh_time(refresh));
  if (!vga_.is_open() || !(recorder_.is_recording() || video_.is_recording())) return;
  const ShownFrame shown = vga_.take_frame();
  recorder_.at_refresh(refresh, shown);
  video_.at_refresh(refresh, shown);
}

// Paused, the music holds where the listener is and the window says so; a
// frame step plays on unheard.
void Machine::at_hold_changed(ClockHold hold) {
  if (hold == ClockHold::paused) {
    audio_.pause();
  } else {
    audio_.resume(hold == ClockHold::stepping);
  }
  vga_.show_paused(hold != ClockHold::running);
}

// The listeners of the clock, in the order they are to hear it.
void Machine::attach() {
  clock_.on_virtual_refresh([this](int64_t refresh) { at_virtual_refresh(refresh); });
  clock_.set_presenter([this] { return vga_.present(); });
  clock_.on_real_time_wait([this] { vga_.pump_events(apply_show_control); });
  clock_.on_real_time_wait([this] { audio_.advance_to(clock_.now()); });
  clock_.on_frame_shown([this] { recorder_.frame_shown(); });
  clock_.on_hold_changed([this](ClockHold hold) { at_hold_changed(hold); });
  clock_.on_frame_shown([this] { sync_log_.frame_shown(); });
  clock_.on_frame_shown([this] { frame_meter_.frame_shown(clock_.now(), clock_.time_waited()); });
  audio_.set_timeline_listener(
      [this](const std::optional<AudioFormat>& format, int64_t first, bool after_play) {
        audio_recording_.timeline(format, first, after_play);
      });
  audio_.set_sound_listener(
      [this](int64_t first, const int16_t* interleaved, size_t frames, const AudioFormat& format) {
        audio_recording_.sound(first, interleaved, frames, format);
        video_.sound(first, interleaved, frames, format);
      });
  key_script_.attach(clock_);
  attach_backend(clock_, audio_);
}

void Machine::start() {
  const Options& o = options_;
  // Another run's capture target ends this one before anything is touched,
  // a later first scene's included.
  capture_targets_.lock(o.record_dir ? o.record_dir : o.record_index_dir, o.video_file);
  clock_.set_frame_rate(o.fps);
  const bool virtual_start = starts_in_virtual_time(o);
  // A run that may go real gets this machine's real time and audio device.
  if (!o.virtual_time()) {
    clock_.use_real_time(make_real_time(audio_));
    audio_.use_device(make_audio_device());
  }
  clock_.start(virtual_start);
  std::string error;
  if (o.sync_log && !sync_log_.open(*o.sync_log, error)) capture_failed({"sync log", *o.sync_log, error});
  if (virtual_start) {
    vga_.use_display(std::make_unique<HeadlessDisplay>());
  } else {
    vga_.use_display(make_window(o));
  }
  // A show started at a later scene starts capturing there.
  if (o.from_scene == 0) start_capture();
}

void Machine::start_capture() {
  const Options& o = options_;
  if (o.record_dir) {
    recorder_.start(*o.record_dir, RecordedFrames::pictures, o.record_threads);
    // An output that already plays writes its audio.wav from here on.
    audio_recording_.start(*o.record_dir);
  }
  if (o.record_index_dir) recorder_.start(*o.record_index_dir, RecordedFrames::crcs);
  if (o.video_file)
    video_.start(*o.video_file, VideoSettings{o.video_fps, o.video_size, o.video_codec, o.crt});
}

void Machine::go_live_in_real_time() {
  // The music is rendered exactly up to this instant, then the device plays on from there.
  audio_.advance_to(clock_.now());
  clock_.switch_to_real();
  if (!audio_.switch_to_device()) {
    std::fprintf(stderr, "demo: cannot open the audio device; the show goes on without sound\n");
  }
  vga_.use_display(make_window(options_));
}

void Machine::close() {
  if (closed_) return;
  closed_ = true;
  clock_.stop();
  audio_.shutdown();
  vga_.close_display();
  // Every capture is closed as far as it got, whichever failed; the first
  // failure is the one reported.
  const std::optional<CaptureError> wav_failure = audio_recording_.close();
  const std::optional<CaptureError> frames_failure = recorder_.close();
  sdl_stop_all();
  const std::optional<CaptureError> video_failure = video_.close();
  const std::optional<CaptureError> sync_log_failure = sync_log_.close();
  capture_targets_.release();
  backend_devices_closed(options_);
  for (const auto& failure : {wav_failure, frames_failure, video_failure, sync_log_failure}) {
    if (failure) capture_failed(*failure);
  }
}

void Machine::scene_begins(int scene) {
  if (scene == 0 && scene_ != 0) video_.show_ended();
  scene_ = scene;
  // A later scene's start goes live first, so a recording begun there sees its scene.
  if (options_.from_scene != 0 && scene == options_.from_scene) {
    start_capture();
    if (!options_.virtual_time()) go_live_in_real_time();
  }
  recorder_.scene_begins(scene);
  sync_log_.scene_begins(scene);
}

ShowFigures Machine::figures() {
  ShowFigures f;
  f.scene = scene_;
  const HeardPosition heard = music_heard();
  f.order = heard.order;
  f.row = heard.row;
  f.tick_counter = clock_.ticks().load();
  f.frames = frame_meter_.figures(clock_.now());
  return f;
}
