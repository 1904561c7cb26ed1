#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_out.h"

// The machine's side of the audio output: its device, its listeners, and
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

// Who follows the timeline of the frames that the sound listener hears (the
// recording's audio.wav): it begins at an open where no device plays, at its
// frame `first_frame` (counted at its rate from the time origin);
// `after_play`: an output in another format had played before. nullopt: it
// ends (a device takes over, or the output shuts down).
using TimelineListener =
    std::function<void(const std::optional<AudioFormat>& format, int64_t first_frame, bool after_play)>;
void set_timeline_listener(TimelineListener listener);

// Where no device pulls the source (virtual time, silent output), renders it
// up to time t (ns since origin) for the listeners.
void audio_advance_to(int64_t t);

// The clock is paused: the audio device holds where the listener is.
void audio_pause();
// The clock runs again: the device plays on from there, muted during a frame step.
void audio_resume(bool muted);

// Virtual rendering hands over to the audio device at the position rendered
// so far (the clock having just turned real); the heard count goes on from
// there. False when no device could be opened: the music's clock then still
// runs, without sound. Silent output stays as it is.
bool audio_switch_to_device();

// Closes the audio device and completes the timeline up to now, with silence.
void audio_shutdown();
void reset_audio();
