#pragma once

#include <cstdint>
#include <optional>

#include "platform/recorder.h"

// The audio output's side of the clock.

// Where no device pulls the source (virtual time, silent output), renders it
// up to time t (ns since origin), and fills the recording's WAV to t.
void audio_advance_to(int64_t t);

// Closes the audio device and completes audio.wav with what has been
// rendered.
std::optional<RecordingError> audio_shutdown();
void reset_audio();
