#include "platform/screen/canvas/canvas_display.h"

#include <emscripten.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/screen/screen_rgb.h"
#include "platform/time/browser_real_time.h"

namespace {

EM_JS(void, page_show_canvas, (), { DemoPage.showCanvas(); });
EM_JS(void, page_present, (const uint8_t* rgba, const uint8_t* shown, int width, int height),
      { DemoPage.present(rgba, shown, width, height); });
// The canvas's box in device pixels, width << 16 | height; 0 before it is laid out.
EM_JS(int, page_canvas_pixels, (), { return DemoPage.canvasPixels(); });
EM_JS(void, page_show_text, (), { DemoPage.showText(); });
EM_JS(int, page_break_requested, (), { return DemoPage.breakRequested(); });
EM_JS(int, page_take_request, (), { return DemoPage.takeRequest(); });
// The moment of the seek last taken, in ms of show time.
EM_JS(double, page_request_moment, (), { return DemoPage.requestMoment(); });
EM_JS(void, page_show_paused, (int paused), { DemoPage.showPaused(paused); });
EM_JS(int, page_figures_wanted, (), { return DemoPage.figuresWanted(); });
EM_JS(void, page_show_figures, (const char* text), { DemoPage.showFigures(UTF8ToString(text)); });
EM_JS(void, page_show_notice, (const char* text), { DemoPage.showNotice(UTF8ToString(text)); });

// What the page's keys, buttons and timeline ask for, by their number there
// (page.js's CONTROLS, from 1).
constexpr ShowControl page_controls[] = {
    ShowControl::pause,
    ShowControl::step,
    ShowControl::frame_back,
    ShowControl::seek_back,
    ShowControl::seek_forward,
    ShowControl::seek_back_far,
    ShowControl::seek_forward_far,
    ShowControl::seek_start,
    ShowControl::seek_10_percent,
    ShowControl::seek_20_percent,
    ShowControl::seek_30_percent,
    ShowControl::seek_40_percent,
    ShowControl::seek_50_percent,
    ShowControl::seek_60_percent,
    ShowControl::seek_70_percent,
    ShowControl::seek_80_percent,
    ShowControl::seek_90_percent,
    ShowControl::mute,
    ShowControl::volume_up,
    ShowControl::volume_down,
    ShowControl::seek_to,
};
constexpr int page_control_count = static_cast<int>(std::size(page_controls));
constexpr double ns_per_ms = 1e6;

// The largest picture drawn with scan lines: a 4K screen's.
constexpr int crt_max_width = 3840;
constexpr int crt_max_height = 2880;

// The size the scan lines are drawn at: the canvas's in device pixels, at most a 4K screen's.
std::pair<int, int> crt_size() {
  const int pixels = page_canvas_pixels();
  return {std::min(pixels >> 16, crt_max_width), std::min(pixels & 0xffff, crt_max_height)};
}

}  // namespace

bool CanvasDisplay::show(std::string&) {
  page_show_canvas();
  shown_ = true;
  sent_number_.reset();
  return true;
}

void CanvasDisplay::present(const ShownFrame& shown) {
  // The picture the page has already is not converted nor handed over again
  // (the still scenes, and the presents of a wait within one refresh).
  if (sent_number_ != shown.number) {
    sent_number_ = shown.number;
    // The canvas's bytes are R, G, B, A: as little-endian words, ARGB with red and blue swapped.
    ArgbPalette palette = argb_palette(shown.frame.dac);
    for (uint32_t& colour : palette) {
      colour = (colour & 0xff00ff00u) | (colour >> 16 & 0xffu) | (colour & 0xffu) << 16;
    }
    screen_to_argb(shown.frame.screen, palette, rgba_.data(), screen_width * 4);
    hand_over();
  }
  // A picture presented outside the clock's waits (the mode's first) is painted before the show goes on.
  browser_take_turn_if_due();
}

void CanvasDisplay::hand_over() {
  const auto* exact = reinterpret_cast<const uint8_t*>(rgba_.data());
  const auto [width, height] = crt_ ? crt_size() : std::pair{0, 0};
  if (width <= 0 || height <= 0) {
    page_present(exact, exact, screen_width, screen_height);
    return;
  }
  if (width != crt_scaler_.width() || height != crt_scaler_.height()) {
    crt_scaler_ = CrtScaler(width, height, 0, 0, width, height);
    crt_pixels_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  }
  // The canvas's bytes are R, G, B, A: opaque black is the alpha byte alone.
  crt_scaler_.draw(rgba_.data(), 0xff000000u, crt_pixels_.data(), width * 4);
  page_present(reinterpret_cast<const uint8_t*>(crt_pixels_.data()), exact, width, height);
}

void CanvasDisplay::pump_events(const ShowControls& controls) {
  update_figures();
  // A canvas resized while its picture stands (paused, a still scene) gets its scan lines at the new size.
  if (crt_ && sent_number_ && crt_size() != std::pair{crt_scaler_.width(), crt_scaler_.height()}) hand_over();
  if (page_break_requested() != 0) controls(ShowControl::break_show);
  for (int request = page_take_request(); request != 0; request = page_take_request()) {
    if (request < 1 || request > page_control_count) continue;
    const ShowControl control = page_controls[request - 1];
    const auto at = control == ShowControl::seek_to ? static_cast<int64_t>(page_request_moment() * ns_per_ms)
                                                    : int64_t{0};
    controls(ShowRequest(control, at));
  }
}

void CanvasDisplay::show_notice(const std::string& text) { page_show_notice(text.c_str()); }

void CanvasDisplay::show_paused(bool paused) { page_show_paused(paused ? 1 : 0); }

void CanvasDisplay::close() {
  if (!shown_) return;
  shown_ = false;
  page_show_text();
}

// F1's figures, as text over the canvas while the page shows them; asked at
// each pass of the clock's waits, so at every frame and while paused.
void CanvasDisplay::update_figures() {
  if (page_figures_wanted() == 0 || !figures_) return;
  std::string text;
  for (const std::string& line : overlay_lines(figures_())) text += line + "\n";
  if (text == figures_text_) return;
  figures_text_ = text;
  page_show_figures(text.c_str());
}
