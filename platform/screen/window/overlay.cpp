/*
 * Lays out lines of text in a box and draws them, glyph by glyph, onto a window's pixels. The
 * layout depends on the stored text and the window's height alone; drawing computes it afresh and
 * cuts the box and the glyphs at the same right and bottom edges.
 */
#include "platform/screen/window/overlay.h"

#include <algorithm>

#include "platform/screen/window/overlay_font.h"

const OverlayGlyph& overlay_glyph(char c) {
  // Through unsigned char, a byte above 127 cannot turn negative: 'A' gives 65 - 32 = 33, while
  // 200 gives 168, past the 95 glyphs, and becomes '?'.
  const int i = static_cast<unsigned char>(c) - ' ';
  return overlay_glyphs[static_cast<size_t>(i >= 0 && i < overlay_glyph_count ? i : '?' - ' ')];
}

bool Overlay::set_text(std::vector<std::string> lines) {
  if (lines == lines_) return false;
  lines_ = std::move(lines);
  return true;
}

// At a height of 960 the scale is 2, the margin 8 and the padding 4, so three lines, the longest
// of ten characters, get a box 168 wide and 104 high.
OverlayLayout Overlay::layout(int window_height) const {
  OverlayLayout l;
  // Larger glyphs on larger windows, from 480 rows up.
  l.scale = std::max(1, window_height / 480);
  const int margin = 4 * l.scale;
  const int padding = 2 * l.scale;
  size_t columns = 0;
  for (const std::string& line : lines_) columns = std::max(columns, line.size());
  l.x = margin;
  l.y = margin;
  l.width = static_cast<int>(columns) * glyph_width * l.scale + 2 * padding;
  l.height = static_cast<int>(lines_.size()) * glyph_height * l.scale + 2 * padding;
  l.text_x = l.x + padding;
  l.text_y = l.y + padding;
  return l;
}

void Overlay::draw(void* pixels, int pitch, int width, int height, uint32_t ink, uint32_t paper) const {
  if (!visible_ || lines_.empty()) return;
  const OverlayLayout l = layout(height);
  auto* base = static_cast<uint8_t*>(pixels);
  const auto row_at = [&](int y) { return reinterpret_cast<uint32_t*>(base + std::ptrdiff_t{y} * pitch); };
  const int right = std::min(width, l.x + l.width);
  const int bottom = std::min(height, l.y + l.height);
  // In a window narrower than the margin, right is less than l.x; the max makes the range empty
  // instead of backwards.
  for (int y = l.y; y < bottom; ++y) std::fill(row_at(y) + l.x, row_at(y) + std::max(l.x, right), paper);
  for (size_t n = 0; n < lines_.size(); ++n) {
    const int top = l.text_y + static_cast<int>(n) * glyph_height * l.scale;
    for (size_t k = 0; k < lines_[n].size(); ++k) {
      const OverlayGlyph& glyph = overlay_glyph(lines_[n][k]);
      const int left = l.text_x + static_cast<int>(k) * glyph_width * l.scale;
      for (int gy = 0; gy < glyph_height; ++gy) {
        for (int gx = 0; gx < glyph_width; ++gx) {
          if ((glyph[static_cast<size_t>(gy)] & (0x80 >> gx)) == 0) continue;
          for (int y = top + gy * l.scale; y < std::min(bottom, top + (gy + 1) * l.scale); ++y) {
            uint32_t* row = row_at(y);
            for (int x = left + gx * l.scale; x < std::min(right, left + (gx + 1) * l.scale); ++x)
              row[x] = ink;
          }
        }
      }
    }
  }
}
