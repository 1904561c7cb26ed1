/*
 * Needs both a directory and an output timeline to open audio.wav, so whichever of start() and
 * timeline() comes second opens it, timeline() only on a virtual clock. Either one sets from_, the
 * output frame that the file's first sample stands for, and sound() drops what lies before it and
 * appends the rest.
 */
#include "platform/capture/audio_recording.h"

#include <algorithm>

#include "platform/time/clock.h"
#include "platform/time/clock_control.h"
#include "platform/time/time_model.h"

AudioRecording::~AudioRecording() {
  std::string ignored;
  wav_.finish(ignored);
}

void AudioRecording::fail(const std::string& cause) {
  // The first cause is kept, and set before capture_failed() ends the program, so that a close()
  // on the way out returns it.
  if (!failure_) failure_ = CaptureError{"recording", wav_.path(), cause};
  capture_failed(*failure_);
}

void AudioRecording::open_wav(const AudioFormat& format, int64_t from) {
  std::string error;
  from_ = from;
  if (!wav_.open(*dir_ / "audio.wav", format.rate, format.channels, format.bits, error)) fail(error);
}

void AudioRecording::start(const std::filesystem::path& dir) {
  dir_ = dir;
  if (!timeline_ || wav_.is_open()) return;
  const AudioFormat& format = timeline_->format;
  open_wav(format, time_model::audio_frames_at(clock_now(), format.rate));
}

void AudioRecording::timeline(const std::optional<AudioFormat>& format, int64_t first_frame,
                              bool after_play) {
  if (!format) {
    timeline_.reset();
    return;
  }
  if (after_play && wav_.is_open() && !failure_)
    fail("the sound output changed its format during the recording");
  timeline_ = Timeline{*format, first_frame};
  if (dir_ && clock_is_virtual() && !failure_) open_wav(*format, first_frame);
}

void AudioRecording::sound(int64_t first, const int16_t* interleaved, size_t frames,
                           const AudioFormat& format) {
  if (!wav_.is_open() || failure_) return;
  // Frames of this block that lie before the file's start: with from_ 1000, first 900 and 256
  // frames, 100 are skipped and 156 written.
  const auto skipped = static_cast<size_t>(std::clamp<int64_t>(from_ - first, 0, int64_t(frames)));
  if (skipped == frames) return;
  std::string error;
  const bool written =
      interleaved != nullptr && !format.silent
          ? wav_.write(interleaved + skipped * static_cast<size_t>(format.channels), frames - skipped, error)
          : wav_.write_silence(frames - skipped, error);
  if (!written) fail(error);
}

std::optional<CaptureError> AudioRecording::close() {
  std::string error;
  const std::filesystem::path file = wav_.path();
  if (!wav_.finish(error) && !failure_) failure_ = CaptureError{"recording", file, error};
  // Without a directory, a later timeline() opens no file.
  dir_.reset();
  return failure_;
}
