#include "platform/capture/audio_recording.h"

#include <algorithm>

#include "platform/capture/wav_writer.h"
#include "platform/time/clock.h"
#include "platform/time/clock_control.h"
#include "platform/time/time_model.h"

namespace {

struct Timeline {
  AudioFormat format;
  int64_t first_frame = 0;
};

struct AudioRecording {
  std::optional<std::filesystem::path> dir;
  std::optional<Timeline> timeline;
  WavWriter wav;
  // audio.wav holds the output's frames from this one on.
  int64_t from = 0;
  std::optional<CaptureError> failure;
};

AudioRecording recording;

[[noreturn]] void fail(const std::string& cause) {
  if (!recording.failure) recording.failure = CaptureError{"recording", recording.wav.path(), cause};
  capture_failed(*recording.failure);
}

void open_wav(const AudioFormat& format, int64_t from) {
  std::string error;
  recording.from = from;
  if (!recording.wav.open(*recording.dir / "audio.wav", format.rate, format.channels, format.bits, error))
    fail(error);
}

}  // namespace

void audio_recording_start(const std::filesystem::path& dir) {
  recording.dir = dir;
  if (!recording.timeline || recording.wav.is_open()) return;
  const AudioFormat& format = recording.timeline->format;
  open_wav(format, time_model::audio_frames_at(clock_now(), format.rate));
}

void audio_recording_timeline(const std::optional<AudioFormat>& format, int64_t first_frame,
                              bool after_play) {
  if (!format) {
    recording.timeline.reset();
    return;
  }
  if (after_play && recording.wav.is_open() && !recording.failure)
    fail("the sound output changed its format during the recording");
  recording.timeline = Timeline{*format, first_frame};
  if (recording.dir && clock_is_virtual() && !recording.failure) open_wav(*format, first_frame);
}

void audio_recording_sound(int64_t first, const int16_t* interleaved, size_t frames,
                           const AudioFormat& format) {
  if (!recording.wav.is_open() || recording.failure) return;
  const auto skipped = static_cast<size_t>(std::clamp<int64_t>(recording.from - first, 0, int64_t(frames)));
  if (skipped == frames) return;
  std::string error;
  const bool written = interleaved != nullptr && !format.silent
                           ? recording.wav.write(interleaved + skipped * static_cast<size_t>(format.channels),
                                                 frames - skipped, error)
                           : recording.wav.write_silence(frames - skipped, error);
  if (!written) fail(error);
}

std::optional<CaptureError> audio_recording_close() {
  std::string error;
  const std::filesystem::path file = recording.wav.path();
  if (!recording.wav.finish(error) && !recording.failure)
    recording.failure = CaptureError{"recording", file, error};
  recording.dir.reset();
  return recording.failure;
}

void reset_audio_recording() {
  std::string ignored;
  recording.wav.finish(ignored);
  recording = AudioRecording{};
}
