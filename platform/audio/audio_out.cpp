// The audio output. In real time an SDL device pulls the source. Where none
// does (virtual time, silent output) the main thread renders the source up
// to the present whenever the heard count is asked and at every refresh,
// along a timeline that starts when the output opens (again at a reopen
// before it was ever started, or in another format) and is handed to the
// sound's listeners: what is rendered, and silence for the time in which
// nothing is pulled (before audio_start, after audio_stop or audio_close).

#include "platform/audio/audio_out.h"

#include <algorithm>
#include <vector>

#include "platform/audio/audio_pump.h"
#include "platform/time/clock_control.h"
#include "platform/time/time_model.h"

namespace {

constexpr int64_t chunk_frames = 1024;

struct PulledOutput {
  bool open = false;
  bool started = false;
  AudioFormat format;
  AudioSource* source = nullptr;
  uint64_t heard = 0;
  // The output has been started: the timeline runs on from here to the end.
  bool played = false;
  // The timeline: its first frame, and how far it is done.
  bool timeline = false;
  int64_t first_frame = 0;
  int64_t done = 0;
  std::vector<int16_t> scratch;
};

// Stands in while no device was given: it never opens.
class NoDevice final : public AudioDevice {
 public:
  bool open(const AudioFormat&, AudioSource*) override { return false; }
  void start() override {}
  void stop() override {}
  void pause() override {}
  void resume(bool) override {}
  void close() override {}
  bool is_open() const override { return false; }
  uint64_t frames_heard() override { return 0; }
};

struct AudioState {
  std::unique_ptr<AudioDevice> device = std::make_unique<NoDevice>();
  SoundListener listener;
  TimelineListener timeline_listener;
  std::function<std::chrono::nanoseconds()> picture_delay;
  // What was heard before the device took over from virtual rendering.
  uint64_t device_heard_before = 0;
  PulledOutput pulled;
};

AudioState& audio() {
  static AudioState s;
  return s;
}

void tell_timeline(const std::optional<AudioFormat>& format, int64_t first_frame, bool after_play) {
  if (audio().timeline_listener) audio().timeline_listener(format, first_frame, after_play);
}

bool same_format(const AudioFormat& a, const AudioFormat& b) {
  return a.rate == b.rate && a.channels == b.channels && a.bits == b.bits;
}

}  // namespace

bool audio_open(const AudioFormat& format, AudioSource* source) {
  audio_close();
  AudioState& s = audio();
  s.device_heard_before = 0;
  if (!clock_is_virtual() && !format.silent) return s.device->open(format, source);
  PulledOutput& p = s.pulled;
  // Until an output has played, the timeline starts again at each open, in
  // that output's format; once one has, it runs on in the same format.
  const bool keep_timeline = p.played && same_format(p.format, format);
  if (!keep_timeline) {
    p.timeline = true;
    p.first_frame = time_model::audio_frames_at(clock_now(), format.rate);
    p.done = 0;
    tell_timeline(format, p.first_frame, p.played);
  }
  p.open = true;
  p.started = false;
  p.format = format;
  p.source = source;
  p.heard = 0;
  p.scratch.assign(static_cast<size_t>(chunk_frames * format.channels), 0);
  return true;
}
void audio_start() {
  AudioState& s = audio();
  if (s.device->is_open()) {
    s.device->start();
    return;
  }
  audio_advance_to(clock_now());
  s.pulled.started = s.pulled.open;
  s.pulled.played = s.pulled.played || s.pulled.started;
}

void audio_stop() {
  AudioState& s = audio();
  if (s.device->is_open()) {
    s.device->stop();
    return;
  }
  audio_advance_to(clock_now());
  s.pulled.started = false;
}

// Where no device plays, the clock alone says what is rendered: nothing to hold.
void audio_pause() { audio().device->pause(); }

void audio_resume(bool muted) { audio().device->resume(muted); }

void audio_close() {
  AudioState& s = audio();
  s.device->close();
  if (!s.pulled.open) return;
  audio_advance_to(clock_now());
  s.pulled.open = false;
  s.pulled.started = false;
  s.pulled.source = nullptr;
}

uint64_t audio_frames_heard() {
  AudioState& s = audio();
  if (s.device->is_open()) return s.device_heard_before + s.device->frames_heard();
  audio_advance_to(clock_now());
  return s.pulled.heard;
}

std::chrono::nanoseconds audio_picture_delay() {
  AudioState& s = audio();
  if (!s.device->is_open() || !s.picture_delay) return {};
  return std::max(std::chrono::nanoseconds{}, s.picture_delay());
}

void set_picture_delay(std::function<std::chrono::nanoseconds()> delay) {
  audio().picture_delay = std::move(delay);
}

bool audio_switch_to_device() {
  AudioState& s = audio();
  PulledOutput& p = s.pulled;
  if (!p.open || p.format.silent || p.source == nullptr) return true;
  if (!s.device->open(p.format, p.source)) return false;
  s.device_heard_before = p.heard;
  const bool started = p.started;
  p = PulledOutput{};
  tell_timeline(std::nullopt, 0, false);
  if (started) s.device->start();
  return true;
}

void audio_advance_to(int64_t t) {
  AudioState& s = audio();
  PulledOutput& p = s.pulled;
  if (!p.timeline) return;
  const int64_t target = time_model::audio_frames_at(t, p.format.rate) - p.first_frame;
  if (p.done >= target) return;
  const bool pulling = p.open && p.started && p.source != nullptr;
  if (!pulling) {
    // Nothing rendered: the listeners hear the whole stretch as silence at once.
    const int64_t first = p.done;
    p.done = target;
    if (s.listener) s.listener(p.first_frame + first, nullptr, static_cast<size_t>(target - first), p.format);
    return;
  }
  while (p.done < target) {
    const auto frames = static_cast<size_t>(std::min(chunk_frames, target - p.done));
    p.source->render(p.scratch.data(), frames);
    p.heard += frames;
    const int64_t first = p.done;
    p.done += static_cast<int64_t>(frames);
    if (s.listener) s.listener(p.first_frame + first, p.scratch.data(), frames, p.format);
  }
}

void audio_shutdown() {
  AudioState& s = audio();
  s.device->close();
  // The source may be gone by now (the exit routine has run): the timeline
  // is completed up to now with silence.
  s.pulled.open = false;
  s.pulled.started = false;
  s.pulled.source = nullptr;
  audio_advance_to(clock_now());
  if (s.pulled.timeline) tell_timeline(std::nullopt, 0, false);
  s.pulled = PulledOutput{};
}

void use_audio_device(std::unique_ptr<AudioDevice> device) {
  AudioState& s = audio();
  s.device->close();
  s.device = device ? std::move(device) : std::make_unique<NoDevice>();
}

void set_sound_listener(SoundListener listener) { audio().listener = std::move(listener); }

void set_timeline_listener(TimelineListener listener) { audio().timeline_listener = std::move(listener); }

void reset_audio() {
  audio_shutdown();
  AudioState& s = audio();
  s.device_heard_before = 0;
  s.listener = nullptr;
  s.timeline_listener = nullptr;
  s.picture_delay = nullptr;
  use_audio_device(nullptr);
}
