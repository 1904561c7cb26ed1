#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/audio/sdl/sdl_audio_device.h"

// The browser's sound. Where the browser has an AudioWorklet, the program
// renders blocks of the source whenever it runs and posts them to the page's
// worklet, which plays them on the browser's audio thread: nothing waits on
// the page's main thread, and no special headers are needed. Elsewhere SDL's
// Web Audio device plays (its callback on the main thread).
//
// What is heard lags what was played by the output's latency, which the page
// asks for rarely and in a way no engine blocks on. Where the browser gives no
// sound at all (its context never starts), the device runs on its own clock,
// silently, as the show goes on without a card that answers.
class WebAudioDevice final : public AudioDevice {
 public:
  WebAudioDevice() = default;
  WebAudioDevice(const WebAudioDevice&) = delete;
  WebAudioDevice& operator=(const WebAudioDevice&) = delete;
  ~WebAudioDevice() override;

  bool open(const AudioFormat& format, AudioSource* source) override;
  void start() override;
  void stop() override;
  void pause() override;
  void resume(bool muted) override;
  void close() override;
  // The worklet's node stays, as does the context: see the page's restart.
  bool reopen(const AudioFormat& format, AudioSource* source) override;
  void set_volume(float volume) override;
  bool is_open() const override;
  uint64_t frames_heard() override;
  // At every pass of the clock's waits only when the worklet is about to run
  // dry; in the program's idle time up to the full lead.
  void feed_if_low() override;
  void feed_in_idle_time() override;

 private:
  using Clock = std::chrono::steady_clock;
  enum class Path { closed, worklet, sdl };

  // Renders and posts what the worklet will play next, `ahead` seconds past
  // what it has played, when it holds less than `low` seconds.
  void pump(double ahead, double low);

  uint64_t latency_frames() const;
  void render_to(uint64_t frames);

  Path path_ = Path::closed;
  SdlAudioDevice sdl_;
  AudioFormat format_;
  AudioSource* source_ = nullptr;
  bool started_ = false;
  bool held_ = false;
  float volume_ = 1;
  // Source frames rendered (posted, or counted on the device's own clock).
  uint64_t rendered_ = 0;
  uint64_t reported_ = 0;
  // Silent on its own clock: the heard count at `silent_since`, then the rate.
  bool silent_ = false;
  uint64_t silent_from_ = 0;
  Clock::time_point silent_since_;
  Clock::time_point started_at_;
  std::vector<int16_t> block_;
};
