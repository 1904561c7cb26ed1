#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gfx/work_buffer.h"
#include "platform/screen/crt_scaler.h"
#include "platform/screen/screen_rgb.h"

// The 320 x 200 screen as a video picture of width x height, nearest-neighbour:
// each output pixel shows the source pixel under its centre. Every source row
// so gets floor or ceil of height / 200 lines, the longer ones spread evenly
// (5, 5, 4, 5, 5 lines at 960), and every column floor or ceil of width / 320.
// With crt, where the picture is large enough for scan lines, it is drawn as
// the window's --crt draws it instead, every line its own.
class VideoScaler {
 public:
  VideoScaler() = default;
  VideoScaler(int width, int height, bool crt = false);
  VideoScaler(const VideoScaler&) = delete;
  VideoScaler& operator=(const VideoScaler&) = delete;
  VideoScaler(VideoScaler&&) = default;
  VideoScaler& operator=(VideoScaler&&) = default;

  int width() const { return static_cast<int>(columns_.size()); }
  int height() const { return static_cast<int>(rows_.size()); }
  // The screen row shown on line y, the screen column shown in column x.
  int source_row(int y) const { return rows_[y]; }
  int source_column(int x) const { return columns_[x]; }

  // The picture's lines, top down, each width opaque ARGB pixels. Lines that
  // show the same source row are one row in memory, which the encoder then
  // converts once. Valid until the next draw.
  std::span<const uint32_t* const> draw(const WorkBuffer& screen, const ArgbPalette& palette);

 private:
  std::vector<uint16_t> rows_;
  std::vector<uint16_t> columns_;
  std::vector<uint32_t> pixels_;  // one row of width for each source row
  std::vector<const uint32_t*> lines_;
  bool crt_ = false;
  CrtScaler crt_scaler_;
  std::vector<uint32_t> crt_picture_;  // the screen through the palette
  std::vector<uint32_t> crt_frame_;    // the whole picture, line by line
};
