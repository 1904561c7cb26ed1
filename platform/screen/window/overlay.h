#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/figures_text.h"

// Where the overlay's box lands in a window, and how large its glyphs are.
struct OverlayLayout {
  int x = 0;  // the box's top left corner
  int y = 0;
  int width = 0;
  int height = 0;
  int scale = 1;   // each glyph pixel is scale x scale window pixels
  int text_x = 0;  // the first glyph's top left corner
  int text_y = 0;
};

// F1's overlay: text in the window's top left corner, drawn onto the
// window's pixels after the picture is scaled, so that none of it reaches
// the screen that the screenshots and recordings see.
class Overlay {
 public:
  bool visible() const { return visible_; }
  void toggle() { visible_ = !visible_; }
  // The text from now on; true when it differs from the text before.
  bool set_text(std::vector<std::string> lines);
  const std::vector<std::string>& text() const { return lines_; }

  OverlayLayout layout(int window_height) const;
  // When visible, draws the text in ink on a box of paper onto width x height
  // 32-bit pixels, rows pitch bytes apart; what lies outside the window is cut.
  void draw(void* pixels, int pitch, int width, int height, uint32_t ink, uint32_t paper) const;

 private:
  bool visible_ = false;
  std::vector<std::string> lines_;
};
