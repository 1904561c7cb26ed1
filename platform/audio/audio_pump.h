#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_out.h"

class MachineClock;

// The machine's audio output: its device, its listeners, and the clock's
// calls. The show's calls of audio_out.h ask the output of the machine that
// runs.
class AudioOutput {
 public:
  // Who wants what the output plays (the video): the card's frames from its
  // frame `first` (counted at its rate from the time origin) on;
  // `interleaved` nullptr for silence.
  using SoundListener = std::function<void(int64_t first, const int16_t* interleaved, size_t frames,
                                           const AudioFormat& format)>;
  // Who follows the timeline of the frames that the sound listener hears (the
  // recording's audio.wav): it begins at an open where no device plays, at
  // its frame `first_frame` (counted at its rate from the time origin);
  // `after_play`: an output in another format had played before. nullopt: it
  // ends (a device takes over, or the output shuts down).
  using TimelineListener =
      std::function<void(const std::optional<AudioFormat>& format, int64_t first_frame, bool after_play)>;

  explicit AudioOutput(MachineClock& clock);
  // The machine shuts the output down before it goes.
  ~AudioOutput() { device_->close(); }
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // The device that plays in real time (none: only virtual time and silence).
  void use_device(std::unique_ptr<AudioDevice> device);
  // Whether the device plays (is open): then what is heard lags what is shown.
  bool device_is_open() const { return device_->is_open(); }
  void set_sound_listener(SoundListener listener) { listener_ = std::move(listener); }
  void set_timeline_listener(TimelineListener listener) { timeline_listener_ = std::move(listener); }

  // As audio_out.h says.
  bool open(const AudioFormat& format, AudioSource* source);
  void start();
  void stop();
  void close();
  uint64_t frames_heard();

  // Where no device pulls the source (virtual time, silent output), renders
  // it up to time t (ns since origin) for the listeners.
  void advance_to(int64_t t);
  // The clock is paused: the audio device holds where the listener is.
  void pause() { device_->pause(); }
  // The clock runs again: the device plays on from there, muted during a frame step.
  void resume(bool muted) { device_->resume(muted); }
  // Virtual rendering hands over to the audio device at the position
  // rendered so far (the clock having just turned real); the heard count goes
  // on from there. False when no device could be opened: the music's clock
  // then still runs, without sound. Silent output stays as it is.
  bool switch_to_device();
  // The device's feeding, as AudioDevice says.
  void feed_device_if_low() { device_->feed_if_low(); }
  void feed_device_in_idle_time() { device_->feed_in_idle_time(); }
  // Closes the audio device and completes the timeline up to now, with silence.
  void shutdown();
  // A show that starts again inside the program: the device stops pulling and
  // is kept aside, open, for switch_to_device to play the new stream on; the
  // output is back as it was before the show opened it.
  void restart();
  // A run-up goes live at time t (ns since the origin; none: no run-up): what
  // virtual time renders until skip_margin_seconds before it is skipped.
  void set_run_up_target(std::optional<int64_t> t) { run_up_target_ = t; }
  void set_volume(float volume) {
    volume_ = volume;
    device_->set_volume(volume);
    if (held_device_) held_device_->set_volume(volume);
  }

 private:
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

  void tell_timeline(const std::optional<AudioFormat>& format, int64_t first_frame, bool after_play);

  MachineClock& clock_;
  std::unique_ptr<AudioDevice> device_;
  // The device a restart keeps aside.
  std::unique_ptr<AudioDevice> held_device_;
  float volume_ = 1;
  std::optional<int64_t> run_up_target_;
  SoundListener listener_;
  TimelineListener timeline_listener_;
  // What was heard before the device took over from virtual rendering.
  uint64_t device_heard_before_ = 0;
  PulledOutput pulled_;
};

// The running machine's output, for tests that play a device by hand.
void use_audio_device(std::unique_ptr<AudioDevice> device);
void audio_pause();
void audio_resume(bool muted);
