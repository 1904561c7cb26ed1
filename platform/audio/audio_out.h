#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// What a sound card plays: its rate, its channels (1 or 2) and its bits (8 or 16).
struct AudioFormat {
  int rate = 44100;
  int channels = 2;
  int bits = 16;
  // Silent output: no device is opened, yet the source is still pulled as
  // time passes (the music's clock runs) and a recording holds silence.
  bool silent = false;
  // The card's buffer in bytes (the driver's buffer-size setting); 0: the platform's choice.
  int buffer_bytes = 0;
};

// The music engine's side of the output: fills interleaved 16-bit frames
// (already shaped to the card's resolution). Called from the audio thread in
// real time and from the main thread in virtual time.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual void render(int16_t* interleaved, size_t frames) = 0;
  // Frames nobody hears, long before the moment a run-up goes to: the source
  // may keep only its place (its order and row) and leave their sound unmixed.
  // What it renders from then on, skip_margin_seconds before that moment, is as
  // if nothing had been skipped.
  virtual void skip(int16_t* interleaved, size_t frames) { render(interleaved, frames); }
};

// How long before a run-up's moment the sound is mixed again after a skip:
// long enough for what the mixer carries over (ramps, voices fading) to be as
// if nothing was skipped, sample for sample.
constexpr double skip_margin_seconds = 5.0;

// Opens the output for a card: an audio device in real time; in virtual time
// the source rendered for the output's listeners (a recording, a video).
// Returns false when an audio device cannot be opened.
bool audio_open(const AudioFormat& format, AudioSource* source);

// Starts and stops pulling frames from the source.
void audio_start();
void audio_stop();
void audio_close();

// The number of frames the listener has heard by now. Where no device pulls
// (virtual time, silent output) the source is first rendered up to now.
uint64_t audio_frames_heard();
