// The browser's machine: the page's canvas as the display, the browser's
// event loop as real time, its Web Audio output as the sound card, and the
// recording index handed to the page.

#include <emscripten.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/web/web_audio_device.h"
#include "platform/machine/backend.h"
#include "platform/machine/figures.h"
#include "platform/machine/machine.h"
#include "platform/screen/canvas/canvas_display.h"
#include "platform/time/browser_real_time.h"
#include "platform/time/machine_clock.h"
#include "platform/time/time_model.h"

namespace {

EM_JS(void, page_index_row, (const char* line), { DemoPage.indexRow(UTF8ToString(line)); });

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

Host backend_host() { return Host::page; }

std::unique_ptr<Display> make_window(const Options& options) {
  return std::make_unique<CanvasDisplay>(show_figures, options.crt);
}

// The page keeps no screenshots: the browser has its own.
void save_screenshot(const Frame&) {}

// The worklet is fed in the program's idle time, and at every pass of the
// clock's waits only when it is about to run dry.
std::unique_ptr<RealTime> make_real_time(AudioOutput& audio) {
  auto real = std::make_unique<BrowserRealTime>();
  real->set_idle_work([&audio] { audio.feed_device_in_idle_time(); });
  return real;
}

std::unique_ptr<AudioDevice> make_audio_device() { return std::make_unique<WebAudioDevice>(); }

void attach_backend(MachineClock& clock, AudioOutput& audio) {
  clock.on_virtual_refresh([](int64_t refresh) {
    if (refresh % refreshes_between_yields == 0) emscripten_sleep(0);
  });
  clock.on_real_time_wait([&audio] { audio.feed_device_if_low(); });
  clock.on_real_time_wait(browser_take_turn_if_due);
}

void backend_devices_closed(const Options& options) {
  if (options.record_index_dir) hand_index_to_page(*options.record_index_dir);
}

// The page calls this when the browser freezes it, hides it or stops its
// sound (1), and when it lets the page run again (0), only while the program
// runs. The program is asleep whenever the page runs, so the clock's waits
// see the hold as they wake.
extern "C" EMSCRIPTEN_KEEPALIVE void demo_browser_hold(int held) {
  Machine::current().clock().hold_for_host(held != 0);
}
