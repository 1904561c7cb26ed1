#pragma once

#include <chrono>

// What the show tells the machine: the scene running, how to hear the
// music's order and row, and how long the music lasts; and what it asks of
// it. The machine that runs passes it on to whoever keeps account (the
// recording, the video, a later scene's start).

// The scene now running, 1 to 7, or 0 before the first and after the last.
// Its frame count starts again at 0.
void show_scene_begins(int scene);
// The scene running now (0 before the first and after the last).
int show_scene();

// How the recording learns the music order at each refresh.
void set_order_probe(int (*probe)());
// How the music's order and row are heard now, for the viewer's figures.
struct HeardPosition {
  int order = 0;
  int row = 0;
};
using HeardProbe = HeardPosition (*)();
void set_heard_probe(HeardProbe probe);
// The music's order and row as heard now, through the probe (0 and 0 without one).
HeardPosition show_music_heard();

// When a scene (1 to 7) is expected to begin, in seconds of show time, for
// the timeline's chapters until the show has come there itself.
void expect_scene_start(int scene, double seconds);

// The show's expected length in seconds (the music's), for the video's
// progress line; 0: unknown.
void set_progress_total(double seconds);

// How long after its present a picture is on the screen, on average: the
// show asks for the music's order as it will sound when its frame is seen. 0
// where pictures are shown at once or no audio device plays.
std::chrono::nanoseconds show_picture_delay();
