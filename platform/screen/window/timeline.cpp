/*
 * Lays out, hit-tests and paints a seek bar with a line of text above it, straight into a window's
 * 32-bit pixels. Nothing is kept between calls: layout turns the picture's rectangle into
 * coordinates, and the other steps take that result, so a click matches the drawn bar only if both
 * come from the same rectangle. The text is composed first and handed to draw as a finished
 * string. The preview goes above the text line, and both painters clip to the window themselves.
 */
#include "platform/screen/window/timeline.h"

#include <algorithm>
#include <array>

#include "platform/screen/window/overlay.h"
#include "platform/screen/window/overlay_font.h"
#include "platform/time/show_time.h"

namespace {

// Indexed by scene number; entry 0 stands for no scene, matching the 0 that scene_at returns.
constexpr std::array<const char*, 8> scene_names = {
    "", "Still picture", "Tunnel", "Swaying tunnel", "Shaking picture", "Sky", "Credits", "Greetings"};

// The scene running at show time t: the last to begin by then, where the
// next one's start is known too (or t is past the show's end); else none.
int scene_at(const ShowFigures& f, int64_t t) {
  const auto& starts = f.scene_starts;
  for (size_t k = starts.size() - 1; k >= 1; --k) {
    if (starts[k] < 0 || starts[k] > t) continue;
    // With an unknown next start, that scene may already have begun by t, so no scene is claimed.
    // With starts[2] = 1000, starts[3] = -1 and later ones unknown, t = 5000 gives 0.
    const bool next_known = k + 1 == starts.size() || starts[k + 1] >= 0;
    return next_known ? static_cast<int>(k) : 0;
  }
  return 0;
}

}  // namespace

const char* scene_name(int scene) {
  return scene >= 1 && scene < static_cast<int>(scene_names.size()) ? scene_names[static_cast<size_t>(scene)]
                                                                    : "";
}

// Works upward from the picture's bottom edge. A 640 x 480 picture at 0, 0 gives scale 1, a bar
// 624 wide at x 8 and y 466, and text at y 446; the scale becomes 2 at height 960.
TimelineLayout Timeline::layout(int x, int y, int width, int height) {
  TimelineLayout l;
  l.scale = std::max(1, height / 480);
  const int margin = 8 * l.scale;
  l.bar_height = 6 * l.scale;
  l.bar_x = x + margin;
  // At least 1, since moment_at divides by it.
  l.bar_width = std::max(1, width - 2 * margin);
  l.bar_y = y + height - margin - l.bar_height;
  l.text_y = l.bar_y - 4 * l.scale - glyph_height * l.scale;
  return l;
}

std::optional<int64_t> Timeline::moment_at(const TimelineLayout& l, int x, int y, int64_t length) {
  // The bar is easy to hit: its text's height above it counts too.
  if (length <= 0 || y < l.text_y || y >= l.bar_y + l.bar_height + 4 * l.scale) return std::nullopt;
  if (x < l.bar_x || x >= l.bar_x + l.bar_width) return std::nullopt;
  // Divided as doubles, because the integer quotient would be 0 across the whole bar. With bar_x 8
  // and width 624, x = 320 gives half the length.
  return static_cast<int64_t>(static_cast<double>(x - l.bar_x) / l.bar_width * static_cast<double>(length));
}

std::string Timeline::text(const ShowFigures& f, std::optional<int64_t> pointed, const std::string& notice) {
  const int64_t at = pointed.value_or(f.show_time);
  std::string line = format_show_time(at) + " / " + format_show_time(f.show_length);
  // The figures' own scene belongs to the current time, so a pointed moment has to be looked up
  // among the starts.
  const int scene = pointed ? scene_at(f, at) : f.scene;
  if (scene > 0) line += std::string("  ") + scene_name(scene);
  if (!notice.empty()) line += "  " + notice;
  return line;
}

void Timeline::draw(void* pixels, int pitch, int width, int height, const TimelineLayout& l,
                    const ShowFigures& f, const std::string& text, uint32_t ink, uint32_t paper,
                    uint32_t played, uint32_t mark) {
  auto* base = static_cast<uint8_t*>(pixels);
  // Clips the half-open rectangle to the window; one wholly outside becomes an empty range.
  const auto fill = [&](int x0, int y0, int x1, int y1, uint32_t colour) {
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(width, x1);
    y1 = std::min(height, y1);
    for (int y = y0; y < y1; ++y) {
      // The pitch is in bytes, so the row is found before the cast to 32-bit pixels.
      auto* row = reinterpret_cast<uint32_t*>(base + std::ptrdiff_t{y} * pitch);
      std::fill(row + std::max(0, x0), row + std::max(x0, x1), colour);
    }
  };
  // Clamped to the bar's ends; without a length everything falls at its left end, leaving the
  // played part empty.
  const auto column_of = [&](int64_t t) {
    if (f.show_length <= 0) return l.bar_x;
    const double share = std::clamp(static_cast<double>(t) / static_cast<double>(f.show_length), 0.0, 1.0);
    return l.bar_x + static_cast<int>(share * l.bar_width);
  };
  fill(l.bar_x, l.bar_y, l.bar_x + l.bar_width, l.bar_y + l.bar_height, paper);
  fill(l.bar_x, l.bar_y, column_of(f.show_time), l.bar_y + l.bar_height, played);
  // Each scene's start is a chapter mark.
  for (size_t k = 2; k < f.scene_starts.size(); ++k) {
    if (f.scene_starts[k] < 0) continue;
    const int x = column_of(f.scene_starts[k]);
    // Painted after the played part so that it stays visible, and reaching one scale unit beyond
    // the bar above and below.
    fill(x, l.bar_y - l.scale, x + l.scale, l.bar_y + l.bar_height + l.scale, mark);
  }
  const int text_width = static_cast<int>(text.size()) * glyph_width * l.scale;
  fill(l.bar_x, l.text_y - l.scale, l.bar_x + text_width + 2 * l.scale,
       l.text_y + glyph_height * l.scale + l.scale, paper);
  for (size_t k = 0; k < text.size(); ++k) {
    const OverlayGlyph& glyph = overlay_glyph(text[k]);
    const int left = l.bar_x + l.scale + static_cast<int>(k) * glyph_width * l.scale;
    for (int gy = 0; gy < glyph_height; ++gy) {
      for (int gx = 0; gx < glyph_width; ++gx) {
        // The top bit is the glyph's leftmost pixel.
        if ((glyph[static_cast<size_t>(gy)] & (0x80 >> gx)) == 0) continue;
        fill(left + gx * l.scale, l.text_y + gy * l.scale, left + (gx + 1) * l.scale,
             l.text_y + (gy + 1) * l.scale, ink);
      }
    }
  }
}

void Timeline::draw_preview(void* pixels, int pitch, int width, int height, const TimelineLayout& l, int x,
                            const PreviewPicture& picture,
                            const std::function<uint32_t(uint8_t, uint8_t, uint8_t)>& colour) {
  const int zoom = 2 * l.scale;
  const int w = preview_width * zoom;
  const int h = preview_height * zoom;
  // Centred on x but held within the bar. The inner max keeps clamp's upper bound from falling
  // below its lower one when the bar is narrower than the preview, which then starts at bar_x.
  const int left = std::clamp(x - w / 2, l.bar_x, std::max(l.bar_x, l.bar_x + l.bar_width - w));
  const int top = l.text_y - 4 * l.scale - h;
  auto* base = static_cast<uint8_t*>(pixels);
  for (int py = 0; py < preview_height; ++py) {
    for (int zy = 0; zy < zoom; ++zy) {
      const int y = top + py * zoom + zy;
      // In a low window the preview's top can be negative; those rows are skipped.
      if (y < 0 || y >= height) continue;
      auto* row = reinterpret_cast<uint32_t*>(base + std::ptrdiff_t{y} * pitch);
      for (int px = 0; px < preview_width; ++px) {
        const uint8_t* rgb = &picture.rgb[static_cast<size_t>((py * preview_width + px) * 3)];
        const uint32_t c = colour(rgb[0], rgb[1], rgb[2]);
        for (int zx = 0; zx < zoom; ++zx) {
          const int xx = left + px * zoom + zx;
          if (xx >= 0 && xx < width) row[xx] = c;
        }
      }
    }
  }
}
