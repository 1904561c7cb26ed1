#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/audio/audio_out.h"

// The video (--video FILE): the display through the DAC at each refresh while
// it is open, and what the card plays, in one file.
//
// Its time 0 is the first refresh after video_start that shows the open
// display (the program's first, or the first of the scene a show starts at);
// the picture of refresh k after it is frame k (at 70.086 Hz), or at another
// rate the frame at time j / rate shows the latest refresh at or before it.
// Sound frame n is the card's frame at n / rate after time 0. The sound ends
// where the pictures do.

// 320 x 200 at the monitor's 4:3, nearest-neighbour: each source pixel four
// columns wide and 4.8 rows tall on average (rows of 5, 5, 5, 5 and 4 lines,
// 24 lines to five source rows). 1280 x 960 keeps the unevenness of the row
// heights to one line in five and the columns whole, even under 4:2:0 chroma;
// the exact 5 x 6 blocks of 1600 x 1200 cost more than real time to encode.
constexpr int video_width = 1280;
constexpr int video_height = 960;

// The source row that video line y shows.
constexpr int video_source_row(int y) { return y * 200 / video_height; }

// Creates the file; `fps` 0 is the VGA's refresh rate. A file that cannot be
// created or an unknown extension ends the program with exit code 1.
void video_start(const std::filesystem::path& file, double fps);

// The refresh with this index has come while the display is open.
void video_at_refresh(int64_t refresh);

// The card's frames from its frame `first` (counted at its rate from the time
// origin) on; `interleaved` nullptr for silence.
void video_sound(int64_t first, const int16_t* interleaved, size_t frames, const AudioFormat& format);

// Pictures drawn as a VGA monitor's scan lines (--crt) rather than plain
// nearest neighbour; called after video_start.
void video_set_crt(bool crt);

// The show's expected length in seconds (the music's), for the progress line; 0: unknown.
void video_set_progress_total(double seconds);

// Completes the file. Idempotent. A file that cannot be completed ends the
// program with exit code 1.
void video_close();
void reset_video();
