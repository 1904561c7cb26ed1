#pragma once

#include <cstdint>
#include <vector>

#include "gfx/work_buffer.h"

// The 320 x 200 picture as a VGA monitor draws it: each of its rows scanned
// twice, 400 scan lines with dark lines between them, and bright pixels
// bleeding a little into darker neighbours along the scan line. Below three
// times the picture in width and height the scan lines would only blur it,
// and it is scaled as the plain nearest-neighbour scaler does.
//
// Pixels are 32 bits with 8-bit colour channels in the low three bytes, in
// any order; the top byte (alpha or padding) is the picture's own.

// The smallest picture drawn with scan lines.
constexpr int crt_min_width = 3 * screen_width;
constexpr int crt_min_height = 3 * screen_height;
bool crt_fits(int picture_width, int picture_height);

class CrtScaler {
 public:
  CrtScaler() = default;
  // A frame of width x height pixels with the picture at (x, y), picture_width
  // x picture_height large (it may reach past the frame and is then cut).
  CrtScaler(int width, int height, int x, int y, int picture_width, int picture_height);

  int width() const { return width_; }
  int height() const { return height_; }
  // False: plain nearest neighbour, the picture being too small.
  bool scan_lines() const { return scan_lines_; }

  // Fills the frame, rows pitch bytes apart, from 320 x 200 pixels (rows 320
  // apart), black around the picture.
  void draw(const uint32_t* picture, uint32_t black, void* pixels, int pitch);

 private:
  int width_ = 0;
  int height_ = 0;
  bool scan_lines_ = false;
  // The frame columns [first_column_, first_column_ + columns) show the
  // picture: each its source pixel, and the neighbour that bleeds into it by
  // bleed / 256 of their difference in each channel where that is brighter
  // (a byte a channel, 0 for the top byte).
  int first_column_ = 0;
  std::vector<uint16_t> source_;
  std::vector<uint16_t> neighbour_;
  std::vector<uint8_t> bleed_;
  std::vector<int> row_source_;       // per frame row; -1 where a bar is
  std::vector<uint16_t> row_weight_;  // per frame row: its brightness, 256 full
  // One source row across the columns: as it is (then scratch for dimming),
  // its neighbours, and bled.
  std::vector<uint32_t> plain_row_;
  std::vector<uint32_t> neighbour_row_;
  std::vector<uint32_t> glowing_row_;
};
