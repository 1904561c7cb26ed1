/*
 * Turns the palette-indexed screen into lines of ARGB pixels at the video's size. The constructor
 * works out once which source row and column each output position shows and points lines_ into the
 * pixel memory; draw() then only refills that memory, so its buffers must keep their size.
 */
#include "platform/capture/video_scale.h"

#include <array>
#include <cstddef>

namespace {

// The source pixel under the centre of pixel i of n covering `source` pixels.
uint16_t nearest(int i, int n, int source) {
  return static_cast<uint16_t>((2 * int64_t{i} + 1) * source / (2 * int64_t{n}));
}

}  // namespace

VideoScaler::VideoScaler(int width, int height, bool crt)
    : pixels_(static_cast<size_t>(width) * screen_height), lines_(static_cast<size_t>(height)) {
  for (int y = 0; y < height; ++y) {
    rows_.push_back(nearest(y, height, screen_height));
    lines_[y] = pixels_.data() + static_cast<size_t>(rows_.back()) * width;
  }
  for (int x = 0; x < width; ++x) columns_.push_back(nearest(x, width, screen_width));
  if (crt) {
    crt_scaler_ = CrtScaler(width, height, 0, 0, width, height);
    crt_ = crt_scaler_.scan_lines();
  }
  if (crt_) {
    // Leaves the pointers set above dangling, so the loop below aims every line at crt_frame_.
    pixels_.clear();
    crt_picture_.resize(picture_bytes);
    crt_frame_.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) lines_[y] = crt_frame_.data() + static_cast<size_t>(y) * width;
  }
}

std::span<const uint32_t* const> VideoScaler::draw(const WorkBuffer& screen, const ArgbPalette& palette) {
  if (crt_) {
    screen_to_argb(screen, palette, crt_picture_.data(), screen_width * 4);
    crt_scaler_.draw(crt_picture_.data(), 0xFF000000u, crt_frame_.data(), width() * 4);
    return lines_;
  }
  const size_t w = columns_.size();
  std::array<uint32_t, screen_width> colours;
  for (int r = 0; r < screen_height; ++r) {
    const uint8_t* source = screen.bytes.data() + r * screen_width;
    for (int x = 0; x < screen_width; ++x) colours[x] = palette[source[x]];
    uint32_t* row = pixels_.data() + r * w;
    for (size_t x = 0; x < w; ++x) row[x] = colours[columns_[x]];
  }
  return lines_;
}
