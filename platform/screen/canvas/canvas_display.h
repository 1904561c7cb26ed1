#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen/crt_scaler.h"
#include "platform/screen/display.h"
#include "platform/screen/figures_text.h"
#include "platform/screen/frame.h"

// The page's canvas as the display: 320 x 200 RGBA handed to the page's
// DemoPage object, which scales it. Its keys, buttons and timeline (break,
// pause, step, the seeks, the volume) come from the page as controls; F1's
// figures are shown by the page as text over the canvas while it asks for
// them, and a notice (the volume) for a moment. With crt, the picture is
// drawn with the window's scan lines at the canvas's size in device pixels,
// which the page gives, beside the exact 320 x 200 it saves.
class CanvasDisplay final : public Display {
 public:
  CanvasDisplay(std::function<ShowFigures()> figures, bool crt) : figures_(std::move(figures)), crt_(crt) {}

  bool show(std::string& error) override;
  bool shows_pictures() const override { return shown_; }
  void present(const ShownFrame& shown) override;
  void pump_events(const ShowControls& controls) override;
  void show_paused(bool paused) override;
  void show_notice(const std::string& text) override;
  void close() override;

 private:
  void update_figures();
  // Hands the page the picture in rgba_, with scan lines at the canvas's size where crt asks.
  void hand_over();

  std::function<ShowFigures()> figures_;
  bool shown_ = false;
  std::string figures_text_;
  // The number of the picture last handed to the page (none since the canvas
  // was shown), and its RGBA pixels.
  std::optional<uint64_t> sent_number_;
  std::vector<uint32_t> rgba_ = std::vector<uint32_t>(static_cast<size_t>(picture_bytes));
  bool crt_ = false;
  CrtScaler crt_scaler_;
  std::vector<uint32_t> crt_pixels_;
};
