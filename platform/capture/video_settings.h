#pragma once

// What a video (--video) is made of, as the command line chooses it.

// h264: lossy 4:2:0 H.264, what players and video sites take. h264_lossless
// and ffv1: every pixel as the DAC showed it, in RGB, in .mkv, for an archive;
// H.264's is the smaller (it predicts from the frames before), FFV1 the
// format archives have standardised on (each frame or second stands alone).
enum class VideoCodec { h264, h264_lossless, ffv1 };

// The picture's size: even (for 4:2:0 chroma), from one line per source pixel
// up to 8K.
struct VideoSize {
  int width = 1280;
  int height = 960;
  bool operator==(const VideoSize&) const = default;
};
constexpr int video_min_width = 320;
constexpr int video_min_height = 200;
constexpr int video_max_width = 7680;
constexpr int video_max_height = 4320;
