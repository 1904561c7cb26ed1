// The window's F1 overlay away from the window: its figures, its text, where
// its glyphs land in the window's pixels, and what it leaves alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/window/overlay.h"
#include "platform/screen/window/overlay_font.h"
#include "platform/time/frame_meter.h"

namespace {

constexpr int64_t ms = 1'000'000;
constexpr uint32_t ink = 0xFFFFFF;
constexpr uint32_t paper = 0x000000;
constexpr uint32_t picture = 0x123456;

struct MeterCase {
  const char* name;
  std::vector<std::pair<int64_t, int64_t>> shown;  // each frame's time on the screen and the waits by then
  int64_t asked_at;
  FrameFigures expected;
};

TEST(FrameMeter, CountsTheLastSecondsFramesAndTheirTimeLessTheWaits) {
  const MeterCase cases[] = {
      {"nothing shown", {}, 5 * ms, {0, 0, 0}},
      {"the first frame has no start", {{10 * ms, 0}}, 20 * ms, {0, 0, 0}},
      // 30 ms apart, of which 20, then 25, were waited: 10 and 5 ms of work.
      {"waits are not work", {{0, 0}, {30 * ms, 20 * ms}, {60 * ms, 45 * ms}}, 70 * ms, {2, 7.5, 10}},
      {"no waits: all of it is work", {{0, 0}, {40 * ms, 0}, {50 * ms, 0}}, 60 * ms, {2, 25, 40}},
      // Frames of more than a second ago no longer count.
      {"a second back at most",
       {{0, 0}, {100 * ms, 90 * ms}, {1200 * ms, 1150 * ms}},
       1250 * ms,
       {1, 40, 40}},
      {"none in the last second", {{0, 0}, {100 * ms, 90 * ms}}, 1100 * ms, {0, 0, 0}},
      // The 50 ms frame was the longest; once it is more than a second old the longest is 10.
      {"the longest goes with its second",
       {{0, 0}, {50 * ms, 0}, {100 * ms, 40 * ms}, {1060 * ms, 990 * ms}},
       1070 * ms,
       {2, 10, 10}},
  };
  for (const MeterCase& c : cases) {
    FrameMeter meter;
    for (const auto& [at, waited] : c.shown) meter.frame_shown(at, waited);
    const FrameFigures f = meter.figures(c.asked_at);
    EXPECT_EQ(f.frames_per_second, c.expected.frames_per_second) << c.name;
    EXPECT_DOUBLE_EQ(f.mean_ms, c.expected.mean_ms) << c.name;
    EXPECT_DOUBLE_EQ(f.max_ms, c.expected.max_ms) << c.name;
  }
}

TEST(OverlayText, ShowsEveryFigure) {
  ShowFigures f;
  f.scene = 4;
  f.order = 17;
  f.row = 63;
  f.tick_counter = 123456;
  f.frames = {35, 2.345, 9.5};
  EXPECT_EQ(overlay_lines(f), (std::vector<std::string>{"scene 4  order 17  row 63", "tick_counter 123456",
                                                        "35 fps  frame 2.35 ms, max 9.50"}));
}

TEST(OverlayFont, GlyphsAreTheConsoleFontsPrintableAscii) {
  // Any VGA-like console font: a blank space, an 'I' with ink in its middle column, a '?' for the rest.
  for (uint8_t row : overlay_glyph(' ')) EXPECT_EQ(row, 0);
  int inked_rows = 0;
  for (uint8_t row : overlay_glyph('I')) inked_rows += (row & 0x18) != 0;
  EXPECT_GE(inked_rows, 8);
  EXPECT_NE(overlay_glyph('A'), overlay_glyph('B'));
  EXPECT_EQ(&overlay_glyph('\x7F'), &overlay_glyph('?'));
  EXPECT_EQ(&overlay_glyph('\xE9'), &overlay_glyph('?'));
}

// A window's 32-bit pixels, rows padded past its width as a surface's may be.
struct Pixels {
  Pixels(int w, int h) : width(w), height(h), pitch_pixels(w + 3), data(size_t(pitch_pixels) * h, picture) {}
  uint32_t at(int x, int y) const { return data[size_t(y) * pitch_pixels + x]; }
  void draw(const Overlay& overlay) {
    overlay.draw(data.data(), pitch_pixels * 4, width, height, ink, paper);
  }
  int width;
  int height;
  int pitch_pixels;
  std::vector<uint32_t> data;
};

// Each window pixel of the text against the font: ink where the glyph's bit is set, paper elsewhere.
void expect_text(const Pixels& p, const OverlayLayout& l, const std::vector<std::string>& lines) {
  int wrong = 0;
  for (size_t n = 0; n < lines.size(); ++n)
    for (size_t k = 0; k < lines[n].size(); ++k) {
      const OverlayGlyph& glyph = overlay_glyph(lines[n][k]);
      for (int y = 0; y < glyph_height * l.scale; ++y)
        for (int x = 0; x < glyph_width * l.scale; ++x) {
          const bool set = (glyph[size_t(y / l.scale)] & (0x80 >> (x / l.scale))) != 0;
          const int wx = l.text_x + int(k) * glyph_width * l.scale + x;
          const int wy = l.text_y + int(n) * glyph_height * l.scale + y;
          wrong += p.at(wx, wy) != (set ? ink : paper);
        }
    }
  EXPECT_EQ(wrong, 0) << "text pixels that are not the font's";
}

struct DrawCase {
  const char* name;
  int width;
  int height;
  int scale;
};

TEST(Overlay, DrawsTheFontsGlyphsInItsBoxAndNothingElse) {
  const std::vector<std::string> text{"scene 1  order 0", "Ag?"};
  for (const DrawCase& c : {DrawCase{"a small window", 320, 240, 1}, DrawCase{"the default", 960, 720, 1},
                            DrawCase{"fullscreen", 1920, 1080, 2}}) {
    SCOPED_TRACE(c.name);
    Overlay overlay;
    overlay.set_text(text);
    overlay.toggle();
    Pixels p(c.width, c.height);
    p.draw(overlay);
    const OverlayLayout l = overlay.layout(c.height);
    EXPECT_EQ(l.scale, c.scale);
    EXPECT_EQ(l.width, 16 * glyph_width * c.scale + 4 * c.scale);
    EXPECT_EQ(l.height, 2 * glyph_height * c.scale + 4 * c.scale);
    expect_text(p, l, text);
    int outside_changed = 0;
    int inside_picture = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const bool inside = x >= l.x && x < l.x + l.width && y >= l.y && y < l.y + l.height;
        if (inside) inside_picture += p.at(x, y) == picture;
        if (!inside) outside_changed += p.at(x, y) != picture;
      }
    EXPECT_EQ(outside_changed, 0) << "pixels changed outside the box";
    EXPECT_EQ(inside_picture, 0) << "picture left inside the box";
    // The padding past each row's width stays as it was.
    for (int y = 0; y < c.height; ++y) EXPECT_EQ(p.data[size_t(y) * p.pitch_pixels + c.width], picture);
  }
}

TEST(Overlay, AWindowSmallerThanTheBoxCutsIt) {
  Overlay overlay;
  overlay.set_text({"a line longer than the window is wide"});
  overlay.toggle();
  Pixels p(40, 12);
  p.draw(overlay);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(p.data[size_t(5) * p.pitch_pixels + 40 + x], picture);
  EXPECT_EQ(p.at(39, 4), paper) << "the box reaches the window's last column";
}

TEST(Overlay, HiddenUntilToggledAndRedrawnOnlyWhenItsTextChanges) {
  Overlay overlay;
  EXPECT_FALSE(overlay.visible());
  EXPECT_TRUE(overlay.set_text({"tick_counter 1"}));
  Pixels p(320, 240);
  p.draw(overlay);
  EXPECT_EQ(p.data, Pixels(320, 240).data) << "hidden, it draws nothing";
  overlay.toggle();
  EXPECT_TRUE(overlay.visible());
  EXPECT_FALSE(overlay.set_text({"tick_counter 1"})) << "the same text needs no new drawing";
  EXPECT_TRUE(overlay.set_text({"tick_counter 2"}));
  p.draw(overlay);
  EXPECT_EQ(p.at(overlay.layout(240).x, overlay.layout(240).y), paper);
  overlay.toggle();
  EXPECT_FALSE(overlay.visible());
}

}  // namespace
