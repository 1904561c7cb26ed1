#pragma once

#include <cstdint>

#include "platform/audio/audio_out.h"

// The real-time output: a device that pulls the source as it plays. The
// machine gives the audio output one when the show may run in real time.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // False when no device can be opened for the format (no sound card).
  virtual bool open(const AudioFormat& format, AudioSource* source) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // Frames of the source that have been heard by now: those delivered, less
  // what the device still holds. Never falls.
  virtual uint64_t frames_heard() = 0;
};
