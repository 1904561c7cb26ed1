/*
 * Precomputes which screen pixel each window pixel shows, then paints frames from those tables.
 * The constructor places the picture with picture_area and fills one table for columns and one for
 * rows, both clipped to the window. draw only reads them, so a new window size or shape needs a
 * new scaler.
 */
#include "platform/screen/window/window_scaler.h"

#include <algorithm>
#include <cstring>

namespace {

// The monitor's 4:3: the 200 rows are stretched over 240.
constexpr int monitor_height = screen_width * 3 / 4;

// The source pixel under the centre of pixel i of n covering source pixels.
int nearest(int i, int n, int source) {
  // Doubling both sides keeps the half-pixel centre in integers. With n = 240 and source = 200, i
  // = 2 and i = 3 both give row 2. For i below n the result stays below source, so it can index
  // the screen.
  return static_cast<int>((2 * int64_t{i} + 1) * source / (2 * int64_t{n}));
}

}  // namespace

PictureArea picture_area(int width, int height, bool square_pixels, bool integer_scale) {
  const int shape_w = screen_width;
  const int shape_h = square_pixels ? screen_height : monitor_height;
  PictureArea area;
  if (integer_scale) {
    const bool wider = int64_t{shape_w} * height > int64_t{width} * shape_h;
    // A 1000 x 600 window at 4:3 gets scale 600 / 240 = 2, a 640 x 480 picture.
    const int scale = std::max(1, wider ? width / shape_w : height / shape_h);
    area.width = shape_w * scale;
    area.height = shape_h * scale;
  } else if (int64_t{shape_w} * height > int64_t{width} * shape_h) {
    // Narrower than the picture: bars above and below.
    area.width = width;
    area.height = static_cast<int>(int64_t{shape_h} * width / shape_w);
  } else {
    area.width = static_cast<int>(int64_t{shape_w} * height / shape_h);
    area.height = height;
  }
  // Negative when a whole multiple exceeds the window: width 200 against 320 gives -60.
  area.x = (width - area.width) / 2;
  area.y = (height - area.height) / 2;
  return area;
}

WindowScaler::WindowScaler(int width, int height, bool square_pixels, bool integer_scale)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      area_(picture_area(width_, height_, square_pixels, integer_scale)) {
  // With x at -60 the first window column is 0, and it shows source column 60, so both sides are
  // cut evenly.
  first_column_ = std::clamp(area_.x, 0, width_);
  const int end_column = std::clamp(area_.x + area_.width, 0, width_);
  for (int x = first_column_; x < end_column; ++x) {
    column_source_.push_back(static_cast<uint16_t>(nearest(x - area_.x, area_.width, screen_width)));
  }
  // Rows left at -1 are the bars that draw fills with black.
  row_source_.assign(height_, -1);
  for (int y = std::max(0, area_.y); y < std::min(height_, area_.y + area_.height); ++y) {
    row_source_[y] = nearest(y - area_.y, area_.height, screen_height);
  }
}

int WindowScaler::source_column(int x) const {
  const int i = x - first_column_;
  if (i < 0 || i >= static_cast<int>(column_source_.size())) return -1;
  return column_source_[i];
}

void WindowScaler::draw(const WorkBuffer& screen, const std::array<uint32_t, 256>& colour, uint32_t black,
                        void* pixels, int pitch) const {
  auto* base = static_cast<uint8_t*>(pixels);
  const auto row_at = [&](int y) { return reinterpret_cast<uint32_t*>(base + std::ptrdiff_t{y} * pitch); };
  const int columns = static_cast<int>(column_source_.size());
  const int right = width_ - first_column_ - columns;
  // A screen row is expanded once, into the first window row that shows it;
  // the rows after it that show the same screen row are copies.
  const uint32_t* expanded = nullptr;
  int expanded_source = -1;
  for (int y = 0; y < height_; ++y) {
    uint32_t* row = row_at(y);
    const int source = row_source_[y];
    if (source < 0) {
      std::fill_n(row, width_, black);
      continue;
    }
    // Source rows never decrease down the window, so remembering the last one is enough. The copy
    // includes the side bars, and reads back from pixels.
    if (source == expanded_source) {
      std::memcpy(row, expanded, std::size_t(width_) * sizeof(uint32_t));
      continue;
    }
    std::fill_n(row, first_column_, black);
    const uint8_t* line = screen.bytes.data() + source * screen_width;
    std::array<uint32_t, screen_width> converted;
    // Each colour is looked up once per screen pixel, however wide the window.
    for (int x = 0; x < screen_width; ++x) converted[x] = colour[line[x]];
    uint32_t* out = row + first_column_;
    for (int i = 0; i < columns; ++i) out[i] = converted[column_source_[i]];
    std::fill_n(out + columns, right, black);
    expanded = row;
    expanded_source = source;
  }
}
