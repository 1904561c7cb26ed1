#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/audio/audio_out.h"
#include "platform/capture/capture_failure.h"
#include "platform/capture/wav_writer.h"

// The recording's DIR/audio.wav: what the output plays where no device does
// (virtual time), beside the video's sound. Its sample n belongs to time
// n / rate after the output opened: an output reopened before it ever played
// starts the file again in its own format. Time in which nothing is played
// is silence, as is everything of a silent output, so the file keeps in step
// with the clock and with frames.csv.

class AudioRecording {
 public:
  AudioRecording() = default;
  ~AudioRecording();
  AudioRecording(const AudioRecording&) = delete;
  AudioRecording& operator=(const AudioRecording&) = delete;

  // The recording begins now, in dir: an output already open is written from
  // this instant on (rendered from its start all the same, so that what
  // follows is what a recording from the start would hold from here).
  void start(const std::filesystem::path& dir);

  // The output's timeline begins (at an open, in virtual time or silent) at
  // its frame `first_frame` counted at its rate from the time origin;
  // `after_play`: an output in another format had played before. nullopt:
  // the timeline ends (a device takes over, or the output shuts down).
  void timeline(const std::optional<AudioFormat>& format, int64_t first_frame, bool after_play);

  // The output's frames from its frame `first` on; `interleaved` nullptr for silence.
  void sound(int64_t first, const int16_t* interleaved, size_t frames, const AudioFormat& format);

  // Completes audio.wav; the error, if it could not be.
  std::optional<CaptureError> close();

 private:
  struct Timeline {
    AudioFormat format;
    int64_t first_frame = 0;
  };

  [[noreturn]] void fail(const std::string& cause);
  void open_wav(const AudioFormat& format, int64_t from);

  std::optional<std::filesystem::path> dir_;
  std::optional<Timeline> timeline_;
  WavWriter wav_;
  // audio.wav holds the output's frames from this one on.
  int64_t from_ = 0;
  std::optional<CaptureError> failure_;
};
