#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/audio/audio_device.h"

// An SDL audio device whose callback pulls the source on SDL's audio thread.
// 8-bit cards play unsigned 8-bit samples. What has been heard is estimated
// from the callback's timing: a buffer is heard from the next callback on (a
// device that holds one buffer while it plays another), or from its own
// callback on where the driver holds none (SDL's disk and dummy drivers).
class SdlAudioDevice final : public AudioDevice {
 public:
  SdlAudioDevice() = default;
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;
  ~SdlAudioDevice() override { close(); }

  bool open(const AudioFormat& format, AudioSource* source) override;
  void start() override;
  void stop() override;
  void pause() override;
  void resume(bool muted) override;
  void close() override;
  bool reopen(const AudioFormat& format, AudioSource* source) override;
  void set_volume(float volume) override;
  bool is_open() const override { return id_ != 0; }
  uint64_t frames_heard() override;

 private:
  static void callback(void* self, uint8_t* stream, int length);
  void fill(uint8_t* stream, int length);
  // The volume and the fade after a reopen, on the samples on their way out.
  void shape(int16_t* samples, size_t count);
  size_t frame_bytes() const;
  uint64_t heard_now();

  using Clock = std::chrono::steady_clock;
  uint32_t id_ = 0;
  AudioFormat format_;
  AudioSource* source_ = nullptr;
  bool started_ = false;  // read by the callback under the device lock
  bool muted_ = false;    // likewise
  float volume_ = 1;      // likewise
  // The frames of a new stream still to be faded in, and the fade's length.
  uint64_t fade_left_ = 0;
  uint64_t fade_frames_ = 0;
  bool held_ = false;
  std::vector<int16_t> scratch_;
  // The bytes of the playing and the queued buffer as the source made them
  // (muted or not), and what is to be played again before the source's next.
  std::vector<uint8_t> playing_bytes_;
  std::vector<uint8_t> latest_bytes_;
  std::vector<uint8_t> replay_;
  size_t replay_at_ = 0;
  bool holds_a_buffer_ = true;  // the driver plays a buffer only after the next is asked for

  std::mutex timing_;
  uint64_t delivered_before_ = 0;  // source frames played before the playing buffer
  uint64_t playing_chunk_ = 0;     // source frames of the buffer now playing
  uint64_t latest_chunk_ = 0;      // source frames of the buffer queued behind it
  Clock::time_point latest_at_;    // when the playing buffer started
  uint64_t reported_ = 0;
};
