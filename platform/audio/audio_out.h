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
  // The same, for frames nobody hears, which a run-up to a later moment
  // renders: the source needs to know where it stands only at the end and
  // may read them in one piece, as its mixer likes it. (Where a read ends
  // moves a sample by a step here and there, so what is recorded is always
  // rendered by render.)
  virtual void render_unheard(int16_t* interleaved, size_t frames) { render(interleaved, frames); }
};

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
