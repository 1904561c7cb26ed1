#pragma once

// What the show tells the machine: the scene running, how to hear the
// music's order and row, and how long the music lasts. The machine passes it on to
// whoever keeps account (the recording, the video, a later scene's start).

// The scene now running, 1 to 7, or 0 before the first and after the last.
// Its frame count starts again at 0.
void show_scene_begins(int scene);
// The scene running now (0 before the first and after the last).
int show_scene();

// How the recording learns the music order at each refresh.
using OrderProbe = int (*)();
void set_order_probe(OrderProbe probe);
// How the music's row is heard, for the window's figures.
using RowProbe = int (*)();
void set_row_probe(RowProbe probe);
// The music's order and row as heard now, through the probes (0 without one).
int show_music_order();
int show_music_row();

// The show's expected length in seconds (the music's), for the video's
// progress line; 0: unknown.
void set_progress_total(double seconds);
