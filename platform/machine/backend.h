#pragma once

#include <memory>

#include "platform/audio/audio_device.h"
#include "platform/machine/option_parser.h"
#include "platform/machine/options.h"
#include "platform/screen/display.h"
#include "platform/screen/frame.h"
#include "platform/time/real_time.h"

// The implementations of this build's machine: one file per target defines
// them (native_backend.cpp here, web_backend.cpp beside it for the browser).

// Where this build shows its picture, which decides the options it takes.
Host backend_host();

// The display of a run in real time.
std::unique_ptr<Display> make_window(const Options& options);
class AudioOutput;
class MachineClock;

// How real time passes; its sleeps may leave the audio output's device its
// idle time.
std::unique_ptr<RealTime> make_real_time(AudioOutput& audio);
// The audio device of a run in real time.
std::unique_ptr<AudioDevice> make_audio_device();

// What makes the timeline's small pictures in the background (none: the target has none).
class Previews;
std::unique_ptr<Previews> make_previews();

// The screenshot's control: the frame shown, kept where the viewer asked.
void save_screenshot(const Frame& frame);

// Attaches what this target adds to the clock's listeners (after the rest).
void attach_backend(MachineClock& clock, AudioOutput& audio);
// The devices are closed and the recording complete.
void backend_devices_closed(const Options& options);
