#pragma once

// Starts the clock (real or virtual, as the options say) at the program's start.
void start_devices();

// Starts the recording and the video, as the options ask, at this instant:
// the program's start, or the beginning of the scene a show starts at.
void start_capture();

// Closes the window, the audio device and the recording (its WAV header and
// frames.csv completed). Idempotent; every end of the program calls it.
void close_devices();

// Puts the clock, display, DAC, audio output and recording back as they are
// when the program starts, discarding any recording (for tests).
void reset_devices_for_tests();
