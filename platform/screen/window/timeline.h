#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/screen/figures_text.h"
#include "platform/screen/preview.h"

// The names of the scenes, as the timeline's chapters say them (index 1 to 7).
const char* scene_name(int scene);

// Where the timeline lands in a window: a bar across the bottom of the
// picture, a line of text above it.
struct TimelineLayout {
  int bar_x = 0;
  int bar_y = 0;
  int bar_width = 0;
  int bar_height = 0;
  int text_y = 0;
  int scale = 1;
};

// The timeline over the bottom of the window's picture: the show's elapsed
// time and length, the scenes as chapters, the time and scene under the
// pointer, and what was last said (the volume). Drawn onto the window's
// pixels after the picture is scaled, as F1's overlay is, so none of it
// reaches a screenshot, a recording or a video.
class Timeline {
 public:
  static TimelineLayout layout(int x, int y, int width, int height);
  // The show time a click at window column x on the bar seeks to, if it is on the bar.
  static std::optional<int64_t> moment_at(const TimelineLayout& l, int x, int y, int64_t length);
  // The text line: "1:35 / 2:19  Sky", or the time under the pointer, and a notice.
  static std::string text(const ShowFigures& f, std::optional<int64_t> pointed, const std::string& notice);

  // The small picture of the moment under the pointer, above the text and
  // centred on column x as far as the bar allows; colour maps its red, green
  // and blue to the window's pixels.
  static void draw_preview(void* pixels, int pitch, int width, int height, const TimelineLayout& l, int x,
                           const PreviewPicture& picture,
                           const std::function<uint32_t(uint8_t, uint8_t, uint8_t)>& colour);
  // Draws into 32-bit pixels of the window (rows pitch bytes apart).
  static void draw(void* pixels, int pitch, int width, int height, const TimelineLayout& l,
                   const ShowFigures& f, const std::string& text, uint32_t ink, uint32_t paper,
                   uint32_t played, uint32_t mark);
};
