#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gfx/work_buffer.h"
#include "platform/screen/dac.h"
#include "platform/screen/display.h"
#include "platform/screen/preview.h"
#include "platform/screen/window/overlay.h"
#include "platform/screen/window/vsync_presenter.h"

// The real-time window: 320 x 200 shown at the monitor's 4:3 (or with square
// pixels), nearest neighbour, letterboxed in black when resized.
struct WindowSettings {
  int scale = 3;  // the starting size: scale x 320 by scale x 240 (or 200 with square pixels)
  bool fullscreen = false;
  bool square_pixels = false;
  bool integer_scale = false;
  bool crt = false;  // a monitor's scan lines and glow, where the picture is at least 3 times 320 x 200
  PresentPath present = PresentPath::automatic;
  // F1's overlay: what the machine is doing, asked at each present while it shows.
  std::function<ShowFigures()> figures;
  // The timeline's small pictures, where there are any.
  PreviewSource preview;
};

struct SdlWindow;

// The window as the display of mode 13h.
// prepare() starts the video system and makes the window hidden, so the first
// frame need not wait for that; a failure there is left for show() to meet
// and report. Its keys become controls: Esc and closing the window the
// break, Alt+Enter and F11 fullscreen (desktop fullscreen, the mouse cursor
// hidden), F12 the screenshot, F1 the overlay of figures, Space and Pause the
// pause, and Right and "." (repeating while held) the step.
class WindowDisplay final : public Display {
 public:
  explicit WindowDisplay(WindowSettings settings);
  ~WindowDisplay() override;
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  void prepare() override;
  bool show(std::string& error) override;
  bool shows_pictures() const override;
  void present(const ShownFrame& frame) override;
  void pump_events(const ShowControls& controls) override;
  void toggle_fullscreen() override;
  void toggle_overlay() override;
  std::chrono::nanoseconds picture_delay() const override;
  void show_paused(bool paused) override;
  void show_notice(const std::string& text) override;
  void close() override;

 private:
  WindowSettings settings_;
  // The window shown, and the one made ahead of it, hidden until then.
  std::unique_ptr<SdlWindow> current_;
  std::unique_ptr<SdlWindow> prepared_;
};
