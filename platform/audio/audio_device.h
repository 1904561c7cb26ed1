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
  // The clock is paused: the listener's place in the music stands (nothing is
  // pulled, the heard count with it), and what was handed on but not yet heard
  // plays again on resume. A device that is not playing has nothing to hold.
  virtual void pause() = 0;
  // Plays on from where it stood; muted (a frame step), the music goes on as
  // time passes, unheard.
  virtual void resume(bool muted) = 0;
  virtual void close() = 0;
  // A show that starts again inside the program plays a new stream on the
  // device that played the old one: the same device where it is open in this
  // format, holding nothing back, its count from 0 and the new stream faded
  // in over a few milliseconds; else opened as open() does.
  virtual bool reopen(const AudioFormat& format, AudioSource* source) { return open(format, source); }
  // What the listener hears, 0 (muted) to 1, from now on; it changes the sound
  // on its way out only, never what the source renders.
  virtual void set_volume(float) {}
  virtual bool is_open() const = 0;
  // Frames of the source that have been heard by now: those delivered, less
  // what the device still holds. Never falls.
  virtual uint64_t frames_heard() = 0;
  // A device the program itself feeds (it has no thread of its own) is fed
  // here: at each pass of the clock's real-time waits, where it is about to
  // run dry, and in the program's idle time. Others have nothing to do.
  virtual void feed_if_low() {}
  virtual void feed_in_idle_time() {}
};
