#pragma once

// What the recording's frames.csv says of the show.

// The scene now running, 1 to 7, or 0 before the first and after the last.
// Its frame count starts again at 0.
void show_scene_begins(int scene);

// How the recorder learns the music order at each refresh.
using OrderProbe = int (*)();
void set_order_probe(OrderProbe probe);

// The show's expected length in seconds (the music's), for the video's
// progress line; 0: unknown.
void set_progress_total(double seconds);
