// The browser's machine: the page's canvas as the display, the browser's
// event loop as real time, its Web Audio output as the sound card, and the
// recording index handed to the page.

#include <emscripten.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/web/web_audio_device.h"
#include "platform/exit/exit.h"
#include "platform/machine/backend.h"
#include "platform/machine/figures.h"
#include "platform/screen/screen_rgb.h"
#include "platform/time/browser_real_time.h"
#include "platform/time/clock_control.h"
#include "platform/time/clock_events.h"
#include "platform/time/time_model.h"

namespace {

EM_JS(void, page_show_canvas, (), { DemoPage.showCanvas(); });
EM_JS(void, page_present, (const uint8_t* rgba), { DemoPage.present(rgba); });
EM_JS(void, page_show_text, (), { DemoPage.showText(); });
EM_JS(int, page_break_requested, (), { return DemoPage.breakRequested(); });
EM_JS(int, page_take_hold_request, (), { return DemoPage.takeHoldRequest(); });
EM_JS(void, page_show_paused, (int paused), { DemoPage.showPaused(paused); });
EM_JS(int, page_figures_wanted, (), { return DemoPage.figuresWanted(); });
EM_JS(void, page_show_figures, (const char* text), { DemoPage.showFigures(UTF8ToString(text)); });

// What the page's pause and step keys and its Pause button ask of the clock.
constexpr int hold_pause = 1;
constexpr int hold_step = 2;
EM_JS(void, page_index_row, (const char* line), { DemoPage.indexRow(UTF8ToString(line)); });

// The page's canvas: 320 x 200 RGBA, scaled by the page.
class CanvasDisplay final : public Display {
 public:
  bool show(std::string&) override {
    page_show_canvas();
    shown_ = true;
    return true;
  }
  bool shows_pictures() const override { return shown_; }
  void present(const WorkBuffer& screen, const DacTable& dac) override {
    const ArgbPalette palette = argb_palette(dac);
    for (int i = 0; i < picture_bytes; ++i) {
      const uint32_t argb = palette[screen[static_cast<uint16_t>(i)]];
      uint8_t* pixel = rgba_.data() + static_cast<size_t>(i) * 4;
      pixel[0] = static_cast<uint8_t>(argb >> 16);
      pixel[1] = static_cast<uint8_t>(argb >> 8);
      pixel[2] = static_cast<uint8_t>(argb);
      pixel[3] = 0xff;
    }
    page_present(rgba_.data());
    // A picture presented outside the clock's waits (the mode's first) is painted before the show goes on.
    browser_take_turn_if_due();
  }
  void pump_events() override {
    update_figures();
    if (page_break_requested() != 0) request_break();
    for (int request = page_take_hold_request(); request != 0; request = page_take_hold_request()) {
      if (request == hold_pause) clock_toggle_pause();
      if (request == hold_step) clock_step_frame();
    }
  }
  void show_paused(bool paused) override { page_show_paused(paused ? 1 : 0); }
  void close() override {
    if (!shown_) return;
    shown_ = false;
    page_show_text();
  }

 private:
  // F1's figures, as text over the canvas while the page shows them; asked
  // at each pass of the clock's waits, so at every frame and while paused.
  void update_figures() {
    if (page_figures_wanted() == 0) return;
    std::string text;
    for (const std::string& line : overlay_lines(show_figures())) text += line + "\n";
    if (text == figures_text_) return;
    figures_text_ = text;
    page_show_figures(text.c_str());
  }

  bool shown_ = false;
  std::string figures_text_;
  std::vector<uint8_t> rgba_ = std::vector<uint8_t>(static_cast<size_t>(picture_bytes) * 4);
};

// A virtual-time run yields to the browser now and then, so the page stays alive.
constexpr int64_t refreshes_between_yields = 70;

// The index written by --record-index, to the page line by line, each frame's
// CRC-32 after its row.
void hand_index_to_page(const std::filesystem::path& dir) {
  std::ifstream csv(dir / "frames.csv");
  std::ifstream crcs(dir / "frames.crc32");
  std::string row;
  if (std::getline(csv, row)) page_index_row((row + ",crc32").c_str());
  std::string crc;
  while (std::getline(csv, row) && std::getline(crcs, crc)) page_index_row((row + "," + crc).c_str());
}

}  // namespace

std::unique_ptr<Display> make_window(const Options&) { return std::make_unique<CanvasDisplay>(); }

std::unique_ptr<RealTime> make_real_time() { return std::make_unique<BrowserRealTime>(); }

std::unique_ptr<AudioDevice> make_audio_device() { return std::make_unique<WebAudioDevice>(); }

void attach_backend() {
  attach_figures();
  on_virtual_refresh([](int64_t refresh) {
    if (refresh % refreshes_between_yields == 0) emscripten_sleep(0);
  });
  on_real_time_wait(web_audio_pump_if_low);
  set_browser_idle_work(web_audio_pump_idle);
  on_real_time_wait(browser_take_turn_if_due);
}

void backend_devices_closed() {
  if (options().record_index_dir) hand_index_to_page(*options().record_index_dir);
}
