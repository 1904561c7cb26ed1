#pragma once

// Closes the window, the audio device and the recording (its WAV header and
// frames.csv completed). Idempotent; every end of the program calls it.
void close_devices();
