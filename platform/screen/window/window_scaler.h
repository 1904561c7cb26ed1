#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gfx/work_buffer.h"

// Where the 320 x 200 picture lands in a window of width x height pixels:
// the largest fit of its shape (4:3, or 8:5 with square pixels), or with
// integer_scale the largest whole multiple of it (at least one), centred.
// A whole multiple may be larger than a small window and is then cut.
struct PictureArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
PictureArea picture_area(int width, int height, bool square_pixels, bool integer_scale);

// Nearest-neighbour scaling of the screen into a window's 32-bit pixels, the
// source column and row of each window pixel worked out once per window size.
class WindowScaler {
 public:
  WindowScaler() = default;
  WindowScaler(int width, int height, bool square_pixels, bool integer_scale);

  int width() const { return width_; }
  int height() const { return height_; }
  const PictureArea& area() const { return area_; }
  // The screen row shown on window row y, or -1 where a bar is.
  int source_row(int y) const { return row_source_[y]; }
  // The screen column shown on window column x, or -1 where a bar is.
  int source_column(int x) const;

  // Fills width x height pixels, rows pitch bytes apart: the screen's first
  // 64,000 bytes through colour, and black around them.
  void draw(const WorkBuffer& screen, const std::array<uint32_t, 256>& colour, uint32_t black, void* pixels,
            int pitch) const;

 private:
  int width_ = 0;
  int height_ = 0;
  PictureArea area_;
  int first_column_ = 0;  // the window columns [first_column_, first_column_ + column_source_.size())
  std::vector<uint16_t> column_source_;
  std::vector<int> row_source_;
};
