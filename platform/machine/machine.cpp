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
#include "platform/time/show_time.h"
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
bool starts_in_virtual_time(const Options& o) { return o.virtual_time() || o.from_scene > 0 || o.start_at; }

// The first refresh at or after show time t; refresh 0 is the origin, which
// no wait crosses, so the earliest a show can go live at is refresh 1.
int64_t first_refresh_at(int64_t t) {
  int64_t refresh = time_model::refresh_index(t);
  if (time_model::refresh_time(refresh) < t) ++refresh;
  return std::max<int64_t>(refresh, 1);
}

}  // namespace

Machine::Machine(const Options& options, std::vector<ScriptedKey> keys)
    : previous_(running), options_(options), key_script_(std::move(keys)) {
  running = this;
  ending_.set_devices({console_line, discard_keys, wake_input, shut_down});
  ending_.set_exit_code_filter(exit_code_of);
  set_console_quiet(false);
  from_scene_pending_ = options.from_scene > 0;
  if (options.virtual_time()) {
    if (const auto fd = PreviewWriter::descriptor_from_environment()) preview_writer_.emplace(*fd);
  } else {
    previews_ = make_previews();
  }
  if (options.start_at) {
    go_live_refresh_ = first_refresh_at(*options.start_at);
    start_at_pending_ = true;
  }
  // The music before a later moment is skipped, all but its last seconds.
  if (go_live_refresh_) audio_.set_run_up_target(time_model::refresh_time(*go_live_refresh_));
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
  if (go_live_refresh_ && refresh >= *go_live_refresh_) go_live();
  if (running_up()) return;
  if (preview_writer_ && vga_.is_open() && preview_writer_->wants_picture(clock_.now())) {
    preview_writer_->picture(vga_.take_frame().frame, clock_.now());
  }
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
  clock_.set_presenter([this] {
    const bool shown = vga_.present();
    if (shown && seek_asked_ns_ && !running_up() && !clock_.is_virtual()) {
      sync_log_.seek_shown(seek_moment_, *seek_asked_ns_);
      seek_asked_ns_.reset();
    }
    return shown;
  });
  clock_.on_real_time_wait([this] { vga_.pump_events(apply_show_control); });
  clock_.on_real_time_wait([this] { audio_.advance_to(clock_.now()); });
  clock_.on_frame_shown([this] { recorder_.frame_shown(); });
  clock_.on_hold_changed([this](ClockHold hold) { at_hold_changed(hold); });
  clock_.on_frame_shown([this] {
    if (running_up()) return;
    shown_at_ = clock_.now();
    sync_log_.frame_shown();
    frame_meter_.frame_shown(clock_.now(), clock_.time_waited());
  });
  audio_.set_timeline_listener(
      [this](const std::optional<AudioFormat>& format, int64_t first, bool after_play) {
        audio_recording_.timeline(format, first, after_play);
      });
  audio_.set_sound_listener(
      [this](int64_t first, const int16_t* interleaved, size_t frames, const AudioFormat& format) {
        if (running_up() && !start_at_pending_) return;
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
    window_made_ = true;
  }
  // A show started later starts capturing there.
  if (o.from_scene == 0 && !o.start_at) start_capture();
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
  vga_.set_quiet(false);
  if (!window_made_) {
    vga_.use_display(make_window(options_));
    window_made_ = true;
  }
  if (previews_) previews_->start(options_, dialogue_keys_);
}

// At the refresh a run-up was for (or the scene --from-scene names).
void Machine::go_live() {
  go_live_refresh_.reset();
  audio_.set_run_up_target(std::nullopt);
  shown_at_ = clock_.now();
  const int64_t refresh = time_model::refresh_index(clock_.now());
  if (std::exchange(start_at_pending_, false)) {
    start_capture();
  } else {
    key_script_.resume_at(refresh);
    // The timeline shows where the seek went.
    vga_.show_notice("");
  }
  vga_.set_quiet(false);
  if (!options_.virtual_time()) go_live_in_real_time();
  if (std::exchange(resume_paused_, false)) clock_.toggle_pause();
}

void Machine::set_show_length(double seconds) {
  show_length_ns_ = static_cast<int64_t>(seconds * time_model::ns_per_second);
}

void Machine::expect_scene_start(int scene, double seconds) {
  if (scene < 1 || scene >= static_cast<int>(scene_starts_.size())) return;
  int64_t& start = scene_starts_[static_cast<size_t>(scene)];
  if (start < 0) start = static_cast<int64_t>(seconds * time_model::ns_per_second);
}

void Machine::seek_to(int64_t t) {
  if (clock_.frame_rate() == 0 || running_up() || ending_.has_begun()) return;
  seek_target_ = std::max<int64_t>(t, 0);
  if (!seek_asked_ns_) seek_asked_ns_ = SyncLog::now_ns();
  ending_.request_show_restart();
}

void Machine::frame_back() {
  if (clock_.hold() == ClockHold::running && !seek_target_) return;
  // From the frame on the screen, not from the time that has passed since it.
  seek_to(seek_target_.value_or(shown_at_) - time_model::frame_budget(clock_.frame_rate()));
}

void Machine::toggle_mute() {
  muted_ = !muted_;
  audio_.set_volume(muted_ ? 0.0F : static_cast<float>(volume_tenths_) / 10);
  vga_.show_notice(muted_ ? "Muted" : "Volume " + std::to_string(volume_tenths_ * 10) + "%");
}

void Machine::change_volume(int steps) {
  volume_tenths_ = std::clamp(volume_tenths_ + steps, 0, 10);
  muted_ = false;
  audio_.set_volume(static_cast<float>(volume_tenths_) / 10);
  vga_.show_notice("Volume " + std::to_string(volume_tenths_ * 10) + "%");
}

uint8_t Machine::read_key() {
  if (replayed_keys_ < dialogue_keys_.size()) {
    // The dialogue says nothing after its last key but what goes wrong.
    if (replayed_keys_ + 1 == dialogue_keys_.size()) set_console_quiet(false);
    return dialogue_keys_[replayed_keys_++];
  }
  const uint8_t key = keyboard_.read_key();
  dialogue_keys_.push_back(key);
  replayed_keys_ = dialogue_keys_.size();
  return key;
}

void Machine::restart_show(void (*reset_show)()) {
  const bool paused = clock_.hold() != ClockHold::running;
  const int64_t target = seek_target_.value_or(0);
  seek_target_.reset();
  // The device stops pulling before the music it pulls from is let go.
  audio_.restart();
  if (reset_show != nullptr) reset_show();
  ending_.set_exit_routine(nullptr);
  clock_.restart();
  vga_.restart();
  key_script_.suspend();
  scene_ = 0;
  heard_probe_ = nullptr;
  show_ended_ = false;
  replayed_keys_ = 0;
  set_console_quiet(true);
  go_live_refresh_ = first_refresh_at(target);
  audio_.set_run_up_target(time_model::refresh_time(*go_live_refresh_));
  seek_moment_ = time_model::refresh_time(*go_live_refresh_);
  resume_paused_ = paused;
}

// A start at a moment past the show's end is the command line's fault.
int Machine::exit_code_of(int code) {
  if (running == nullptr || !running->start_at_pending_ || !running->show_ended_ || code != 0) return code;
  const Options& o = running->options_;
  std::fprintf(stderr, "demo: --at %s is past the end of the show, which is %s long\n",
               format_show_time(*o.start_at, true).c_str(),
               format_show_time(running->clock_.now(), true).c_str());
  return 2;
}

void Machine::close() {
  if (closed_) return;
  closed_ = true;
  if (preview_writer_ && show_ended_) preview_writer_->show_ended(clock_.now());
  previews_.reset();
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
  if (scene == 0 && scene_ != 0) {
    show_ended_ = true;
    if (!running_up()) video_.show_ended();
  }
  scene_ = scene;
  if (scene > 0 && scene < static_cast<int>(scene_starts_.size())) {
    scene_starts_[static_cast<size_t>(scene)] = show_time();
  }
  // A later scene's start goes live first, so a recording begun there sees its scene.
  if (from_scene_pending_ && scene == options_.from_scene) {
    from_scene_pending_ = false;
    start_capture();
    if (!options_.virtual_time()) go_live_in_real_time();
  }
  recorder_.scene_begins(scene);
  if (!running_up()) sync_log_.scene_begins(scene);
  if (preview_writer_ && scene > 0) preview_writer_->scene_begins(scene, show_time());
  // The window's show has begun: its small pictures are made meanwhile.
  if (previews_ && scene > 0 && !clock_.is_virtual()) previews_->start(options_, dialogue_keys_);
}

ShowFigures Machine::figures() {
  ShowFigures f;
  f.scene = scene_;
  const HeardPosition heard = music_heard();
  f.order = heard.order;
  f.row = heard.row;
  f.tick_counter = clock_.ticks().load();
  f.frames = frame_meter_.figures(clock_.now());
  f.show_time = show_time();
  f.show_length = show_length_ns_;
  f.scene_starts = scene_starts_;
  if (previews_) previews_->fill(f);
  return f;
}
