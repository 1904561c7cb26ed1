// The audio output. In real time an SDL device pulls the source. Where none
// does (virtual time, silent output) the main thread renders the source up
// to the present whenever the heard count is asked and at every refresh.
//
// The recording's audio.wav starts when the output that plays opens: its
// sample n belongs to time n / rate after that instant. (An output reopened
// before it was ever started starts the file again in the new format.) Time
// in which nothing is pulled (before audio_start, after audio_stop or
// audio_close) is written as silence, as is everything of a silent output,
// so the file keeps in step with the clock and with frames.csv.

#include "platform/audio/audio_out.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/audio/audio_pump.h"
#include "platform/audio/wav_writer.h"
#include "platform/exit/exit.h"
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
  // audio.wav holds the timeline from this frame on.
  int64_t wav_from = 0;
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
  // The recording's directory, once it has begun.
  std::optional<std::filesystem::path> wav_dir;
  // What was heard before the device took over from virtual rendering.
  uint64_t device_heard_before = 0;
  PulledOutput pulled;
  WavWriter wav;
};

AudioState& audio() {
  static AudioState s;
  return s;
}

// The recording ends here, with a message naming the file and exit code 1.
[[noreturn]] void wav_failed(const std::string& cause) {
  const std::filesystem::path file = audio().wav.path();
  std::string ignored;
  audio().wav.finish(ignored);
  std::fprintf(stderr, "demo: cannot write the recording file %s: %s\n", file.c_str(), cause.c_str());
  exit_program(1);
}

bool same_format(const WavWriter& wav, const AudioFormat& format) {
  return wav.rate() == format.rate && wav.channels() == format.channels && wav.bits() == format.bits;
}

}  // namespace

bool audio_open(const AudioFormat& format, AudioSource* source) {
  audio_close();
  AudioState& s = audio();
  s.device_heard_before = 0;
  if (!clock_is_virtual() && !format.silent) return s.device->open(format, source);
  PulledOutput& p = s.pulled;
  const bool keep_timeline = p.played && s.wav.is_open();
  if (keep_timeline && !same_format(s.wav, format)) {
    wav_failed("the sound output changed its format during the recording");
  }
  if (!keep_timeline) {
    // Until an output has played, the timeline (and audio.wav) starts again
    // at each open, in that output's format.
    p.timeline = true;
    p.first_frame = time_model::audio_frames_at(clock_now(), format.rate);
    p.done = 0;
    p.wav_from = 0;
    std::string error;
    if (s.wav_dir && clock_is_virtual() &&
        !s.wav.open(*s.wav_dir / "audio.wav", format.rate, format.channels, format.bits, error)) {
      wav_failed(error);
    }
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

bool audio_device_is_open() { return audio().device->is_open(); }

void audio_begin_recording(const std::filesystem::path& dir) {
  AudioState& s = audio();
  PulledOutput& p = s.pulled;
  s.wav_dir = dir;
  if (!p.timeline || s.wav.is_open()) return;
  std::string error;
  if (!s.wav.open(dir / "audio.wav", p.format.rate, p.format.channels, p.format.bits, error))
    wav_failed(error);
  // The frames before now are rendered in the chunks they would have been,
  // only not written: what follows is exactly what a recording from the
  // start would hold from here.
  p.wav_from = time_model::audio_frames_at(clock_now(), p.format.rate) - p.first_frame;
}

bool audio_switch_to_device() {
  AudioState& s = audio();
  PulledOutput& p = s.pulled;
  if (!p.open || p.format.silent || p.source == nullptr) return true;
  if (!s.device->open(p.format, p.source)) return false;
  s.device_heard_before = p.heard;
  const bool started = p.started;
  p = PulledOutput{};
  if (started) s.device->start();
  return true;
}

void audio_advance_to(int64_t t) {
  AudioState& s = audio();
  PulledOutput& p = s.pulled;
  if (!p.timeline) return;
  const int64_t target = time_model::audio_frames_at(t, p.format.rate) - p.first_frame;
  const bool pulling = p.open && p.started && p.source != nullptr;
  if (!pulling && !s.wav.is_open()) {
    p.done = std::max(p.done, target);
    return;
  }
  std::string error;
  while (p.done < target) {
    const auto frames = static_cast<size_t>(std::min(chunk_frames, target - p.done));
    if (pulling) {
      p.source->render(p.scratch.data(), frames);
      p.heard += frames;
    }
    const auto skipped = static_cast<size_t>(std::clamp<int64_t>(p.wav_from - p.done, 0, int64_t(frames)));
    if (s.wav.is_open() && skipped < frames) {
      const int16_t* first = p.scratch.data() + skipped * static_cast<size_t>(p.format.channels);
      const bool written = pulling && !p.format.silent ? s.wav.write(first, frames - skipped, error)
                                                       : s.wav.write_silence(frames - skipped, error);
      if (!written) wav_failed(error);
    }
    if (s.listener)
      s.listener(p.first_frame + p.done, pulling ? p.scratch.data() : nullptr, frames, p.format);
    p.done += static_cast<int64_t>(frames);
  }
}

std::optional<WavFailure> audio_shutdown() {
  AudioState& s = audio();
  s.device->close();
  // The source may be gone by now (the exit routine has run): the file is
  // completed up to now with silence.
  s.pulled.open = false;
  s.pulled.started = false;
  s.pulled.source = nullptr;
  audio_advance_to(clock_now());
  s.pulled = PulledOutput{};
  std::string error;
  const std::filesystem::path file = s.wav.path();
  if (!s.wav.finish(error)) return WavFailure{file, error};
  return std::nullopt;
}

void use_audio_device(std::unique_ptr<AudioDevice> device) {
  AudioState& s = audio();
  s.device->close();
  s.device = device ? std::move(device) : std::make_unique<NoDevice>();
}

void set_sound_listener(SoundListener listener) { audio().listener = std::move(listener); }

void reset_audio() {
  audio_shutdown();
  AudioState& s = audio();
  s.device_heard_before = 0;
  s.wav = WavWriter{};
  s.wav_dir.reset();
  s.listener = nullptr;
  use_audio_device(nullptr);
}
