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
#include "platform/time/machine_clock.h"
#include "platform/time/time_model.h"

namespace {

constexpr int64_t chunk_frames = 1024;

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

bool same_format(const AudioFormat& a, const AudioFormat& b) {
  return a.rate == b.rate && a.channels == b.channels && a.bits == b.bits;
}

}  // namespace

AudioOutput::AudioOutput(MachineClock& clock) : clock_(clock), device_(std::make_unique<NoDevice>()) {}

void AudioOutput::tell_timeline(const std::optional<AudioFormat>& format, int64_t first_frame,
                                bool after_play) {
  if (timeline_listener_) timeline_listener_(format, first_frame, after_play);
}

bool AudioOutput::open(const AudioFormat& format, AudioSource* source) {
  close();
  device_heard_before_ = 0;
  if (!clock_.is_virtual() && !format.silent) return device_->open(format, source);
  PulledOutput& p = pulled_;
  // Until an output has played, the timeline starts again at each open, in
  // that output's format; once one has, it runs on in the same format.
  const bool keep_timeline = p.played && same_format(p.format, format);
  if (!keep_timeline) {
    p.timeline = true;
    p.first_frame = time_model::audio_frames_at(clock_.now(), format.rate);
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
void AudioOutput::start() {
  if (device_->is_open()) {
    device_->start();
    return;
  }
  advance_to(clock_.now());
  pulled_.started = pulled_.open;
  pulled_.played = pulled_.played || pulled_.started;
}

void AudioOutput::stop() {
  if (device_->is_open()) {
    device_->stop();
    return;
  }
  advance_to(clock_.now());
  pulled_.started = false;
}

void AudioOutput::close() {
  device_->close();
  if (!pulled_.open) return;
  advance_to(clock_.now());
  pulled_.open = false;
  pulled_.started = false;
  pulled_.source = nullptr;
}

uint64_t AudioOutput::frames_heard() {
  if (device_->is_open()) return device_heard_before_ + device_->frames_heard();
  advance_to(clock_.now());
  return pulled_.heard;
}

bool AudioOutput::switch_to_device() {
  PulledOutput& p = pulled_;
  if (held_device_) device_ = std::move(held_device_);
  if (!p.open || p.format.silent || p.source == nullptr) return true;
  if (!device_->reopen(p.format, p.source)) return false;
  device_->set_volume(volume_);
  device_heard_before_ = p.heard;
  const bool started = p.started;
  p = PulledOutput{};
  tell_timeline(std::nullopt, 0, false);
  if (started) device_->start();
  return true;
}

void AudioOutput::advance_to(int64_t t) {
  PulledOutput& p = pulled_;
  if (!p.timeline) return;
  const int64_t target = time_model::audio_frames_at(t, p.format.rate) - p.first_frame;
  if (p.done >= target) return;
  const bool pulling = p.open && p.started && p.source != nullptr;
  if (!pulling) {
    // Nothing rendered: the listeners hear the whole stretch as silence at once.
    const int64_t first = p.done;
    p.done = target;
    if (listener_) listener_(p.first_frame + first, nullptr, static_cast<size_t>(target - first), p.format);
    return;
  }
  while (p.done < target) {
    const auto frames = static_cast<size_t>(std::min(chunk_frames, target - p.done));
    if (run_up_target_ &&
        p.done + static_cast<int64_t>(frames) + static_cast<int64_t>(skip_margin_seconds * p.format.rate) <
            time_model::audio_frames_at(*run_up_target_, p.format.rate) - p.first_frame) {
      p.source->skip(p.scratch.data(), frames);
    } else {
      p.source->render(p.scratch.data(), frames);
    }
    p.heard += frames;
    const int64_t first = p.done;
    p.done += static_cast<int64_t>(frames);
    if (listener_) listener_(p.first_frame + first, p.scratch.data(), frames, p.format);
  }
}

void AudioOutput::shutdown() {
  device_->close();
  if (held_device_) held_device_->close();
  // The source may be gone by now (the exit routine has run): the timeline
  // is completed up to now with silence.
  pulled_.open = false;
  pulled_.started = false;
  pulled_.source = nullptr;
  advance_to(clock_.now());
  if (pulled_.timeline) tell_timeline(std::nullopt, 0, false);
  pulled_ = PulledOutput{};
}

void AudioOutput::restart() {
  if (device_->is_open()) {
    device_->stop();
    held_device_ = std::move(device_);
    device_ = std::make_unique<NoDevice>();
  }
  pulled_ = PulledOutput{};
  device_heard_before_ = 0;
}

void AudioOutput::use_device(std::unique_ptr<AudioDevice> device) {
  device_->close();
  device_ = device ? std::move(device) : std::make_unique<NoDevice>();
}
