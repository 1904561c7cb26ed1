#pragma once

#include <cstdint>
#include <optional>

#include "platform/capture/recorder.h"

// The audio output's side of the clock.

// Where no device pulls the source (virtual time, silent output), renders it
// up to time t (ns since origin), and fills the recording's WAV to t.
void audio_advance_to(int64_t t);

// The recording starts at this instant: audio.wav holds what the output
// already open plays from now on (an output opened later starts its own).
void audio_begin_recording();

// Virtual rendering hands over to the audio device at the position rendered
// so far (the clock having just turned real); the heard count goes on from
// there. False when no device could be opened: the music's clock then still
// runs, without sound. Silent output stays as it is.
bool audio_switch_to_device();

// Closes the audio device and completes audio.wav with what has been
// rendered.
std::optional<RecordingError> audio_shutdown();
void reset_audio();
