#pragma once

// A show started at a later scene (--from-scene N) runs silently in virtual
// time until scene N begins; from there it goes on as a run from the start
// would: in real time with the window and the audio device at the music's
// position, or, in virtual time, with the recording and the video starting at
// that instant.

// The clock a run starts on: virtual also while the scenes before N run.
bool starts_in_virtual_time();

// A scene begins (1 to 7, 0 after the last): at scene N the run goes live.
void scene_start_reached(int scene);
