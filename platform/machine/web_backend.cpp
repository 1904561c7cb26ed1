// The browser's machine: the page's canvas as the display, the browser's
// event loop as real time, its Web Audio output as the sound card, and the
// recording index handed to the page.

#include <emscripten.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/web/web_audio_device.h"
#include "platform/machine/backend.h"
#include "platform/machine/figures.h"
#include "platform/machine/machine.h"
#include "platform/machine/previews.h"
#include "platform/screen/canvas/canvas_display.h"
#include "platform/screen/screen_rgb.h"
#include "platform/time/browser_real_time.h"
#include "platform/time/machine_clock.h"
#include "platform/time/time_model.h"

namespace {

EM_JS(void, page_index_row, (const char* line), { DemoPage.indexRow(UTF8ToString(line)); });
// The timeline's figures, in ms of show time: the moment of the frame on the
// screen, now, and the show's length (0 until its music has loaded).
EM_JS(void, page_show_moment, (double shown, double now, double length),
      { DemoPage.showMoment(shown, now, length); });
// The timeline's worker runs the show headless for its chapters and small
// pictures: the ms of show time between two pictures there, else 0.
EM_JS(double, page_picture_every, (), { return DemoPage.pictureEvery ? DemoPage.pictureEvery() : 0; });
EM_JS(void, page_scene_at, (int scene, double at), { DemoPage.sceneAt(scene, at); });
EM_JS(void, page_show_ended, (double at), { DemoPage.showEnded(at); });
EM_JS(void, page_small_picture, (double at, const uint32_t* rgba, int width, int height),
      { DemoPage.smallPicture(at, HEAPU8.slice(rgba, rgba + width * height * 4), width, height); });

// A virtual-time run yields to the browser once a display refresh of real
// time, so the page stays alive; the time is looked at every few refreshes of
// the show's, each yield being a pass of the whole stack out and back in.
constexpr int64_t refreshes_between_looks = 8;
constexpr auto time_between_yields = std::chrono::milliseconds(16);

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

constexpr double ns_per_ms = 1e6;

// A picture of the show half its size each way, each pixel the mean
// of the four it stands for, as the canvas's RGBA words.
constexpr int small_width = screen_width / 2;
constexpr int small_height = screen_height / 2;

void post_small_picture(int64_t at, const Frame& frame) {
  static std::vector<uint32_t> rgba(static_cast<size_t>(small_width * small_height));
  const ArgbPalette palette = argb_palette(frame.dac);
  const uint8_t* screen = frame.screen.bytes.data();
  for (int y = 0; y < small_height; ++y) {
    for (int x = 0; x < small_width; ++x) {
      const int at_source = 2 * y * screen_width + 2 * x;
      const uint32_t four[] = {palette[screen[at_source]], palette[screen[at_source + 1]],
                               palette[screen[at_source + screen_width]],
                               palette[screen[at_source + screen_width + 1]]};
      uint32_t red = 0;
      uint32_t green = 0;
      uint32_t blue = 0;
      for (const uint32_t colour : four) {
        red += colour >> 16 & 0xffu;
        green += colour >> 8 & 0xffu;
        blue += colour & 0xffu;
      }
      rgba[static_cast<size_t>(y * small_width + x)] =
          0xff000000u | (blue / 4) << 16 | (green / 4) << 8 | red / 4;
    }
  }
  page_small_picture(static_cast<double>(at) / ns_per_ms, rgba.data(), small_width, small_height);
}

// Whether this core is the timeline's worker.
bool watching_timeline = false;

// The timeline's worker: each scene's first refresh, and a small picture at
// every `every` of show time; the show's end comes as the devices close.
void watch_for_timeline(MachineClock& clock, int64_t every) {
  watching_timeline = true;
  clock.on_virtual_refresh([every, scene = -1, next = int64_t{0}](int64_t refresh) mutable {
    Machine& machine = Machine::current();
    const int64_t at = time_model::refresh_time(refresh);
    if (machine.scene() != scene) {
      scene = machine.scene();
      page_scene_at(scene, static_cast<double>(at) / ns_per_ms);
    }
    if (at < next) return;
    next += every;
    post_small_picture(at, machine.vga().take_frame().frame);
  });
}

// The page's timeline hears the moment shown at each pass of the waits: the
// refresh at which the straight run's index has the frame on the screen (the
// first after the frame began), or the refresh a seek went live at, where a
// show paused before the seek stands before any frame is drawn. --at there
// shows that frame again.
void report_moments(MachineClock& clock) {
  auto shown = std::make_shared<int64_t>(0);
  clock.on_virtual_refresh([&clock, shown](int64_t refresh) {
    if (!clock.is_virtual()) *shown = time_model::refresh_time(refresh);
  });
  clock.on_frame_shown([&clock, shown] {
    if (!clock.is_virtual())
      *shown = time_model::refresh_time(time_model::refresh_index(clock.frame_start()) + 1);
  });
  clock.on_real_time_wait([&clock, shown] {
    const Machine& machine = Machine::current();
    // A seek taken in this pass has not shown its moment yet.
    if (machine.running_up() || machine.seek_base() != machine.show_time()) return;
    page_show_moment(static_cast<double>(*shown) / ns_per_ms, static_cast<double>(clock.now()) / ns_per_ms,
                     static_cast<double>(machine.show_length()) / ns_per_ms);
  });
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
  clock.on_virtual_refresh([last = std::chrono::steady_clock::now()](int64_t refresh) mutable {
    if (refresh % refreshes_between_looks != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < time_between_yields) return;
    browser_yield();
    last = std::chrono::steady_clock::now();
  });
  clock.on_real_time_wait([&audio] { audio.feed_device_if_low(); });
  clock.on_real_time_wait(browser_take_turn_if_due);
  if (const double every = page_picture_every(); every > 0) {
    watch_for_timeline(clock, static_cast<int64_t>(every * ns_per_ms));
  } else {
    report_moments(clock);
  }
}

void backend_devices_closed(const Options& options) {
  if (options.record_index_dir) hand_index_to_page(*options.record_index_dir);
  if (watching_timeline) page_show_ended(static_cast<double>(Machine::current().show_time()) / ns_per_ms);
}

// The page calls this when the browser freezes it, hides it or stops its
// sound (1), and when it lets the page run again (0), only while the program
// runs. The program is asleep whenever the page runs, so the clock's waits
// see the hold as they wake.
extern "C" EMSCRIPTEN_KEEPALIVE void demo_browser_hold(int held) {
  Machine::current().clock().hold_for_host(held != 0);
}

std::unique_ptr<Previews> make_previews() { return nullptr; }
