#pragma once

// The machine's wiring: which implementation of each device this run uses,
// and who hears the clock, the audio output and the endings.

// Attaches the listeners and the endings' devices, for the options in force.
// start_devices does it too; tests that only need the endings call it alone.
void attach_devices();

// Picks the devices and starts the clock (real or virtual, as the options
// say) at the program's start.
void start_devices();

// Starts the recording and the video, as the options ask, at this instant:
// the program's start, or the beginning of the scene a show starts at.
void start_capture();

// A show started at a later scene goes live in real time: the window and the
// audio device take over.
void go_live_in_real_time();

// Closes the window, the audio device and the recording (its WAV header and
// frames.csv completed). Idempotent; every end of the program calls it.
void close_devices();

// Puts the clock, display, DAC, audio output and recording back as they are
// when the program starts, discarding any recording (for tests).
void reset_devices_for_tests();
