#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_out.h"

// The machine's side of the audio output: its device, its recording, and
// the clock's calls.

// The device that plays in real time (none: only virtual time and silence).
void use_audio_device(std::unique_ptr<AudioDevice> device);

// Whether the device plays (is open): then what is heard lags what is shown.
bool audio_device_is_open();

// Who wants what the output plays (the video): the card's frames from
// its frame `first` (counted at its rate from the time origin) on;
// `interleaved` nullptr for silence.
using SoundListener =
    std::function<void(int64_t first, const int16_t* interleaved, size_t frames, const AudioFormat& format)>;
void set_sound_listener(SoundListener listener);

// Where no device pulls the source (virtual time, silent output), renders it
// up to time t (ns since origin), and fills the recording's WAV to t.
void audio_advance_to(int64_t t);

// The clock is paused: the audio device holds where the listener is.
void audio_pause();
// The clock runs again: the device plays on from there, muted during a frame step.
void audio_resume(bool muted);

// The recording starts at this instant, in dir: dir/audio.wav holds what the
// output already open plays from now on (an output opened later starts its own).
void audio_begin_recording(const std::filesystem::path& dir);

// Virtual rendering hands over to the audio device at the position rendered
// so far (the clock having just turned real); the heard count goes on from
// there. False when no device could be opened: the music's clock then still
// runs, without sound. Silent output stays as it is.
bool audio_switch_to_device();

// audio.wav that could not be completed, and why.
struct WavFailure {
  std::filesystem::path file;
  std::string cause;
};

// Closes the audio device and completes audio.wav with what has been
// rendered.
std::optional<WavFailure> audio_shutdown();
void reset_audio();
