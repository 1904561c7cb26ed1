// The browser's machine: the page's canvas as the display, the browser's
// event loop as real time, SDL's Web Audio device allowing for the output's
// latency, and the recording index handed to the page.

#include <emscripten.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/sdl/sdl_audio_device.h"
#include "platform/machine/backend.h"
#include "platform/machine/figures.h"
#include "platform/screen/canvas/canvas_display.h"
#include "platform/time/machine_clock.h"
#include "platform/time/time_model.h"

namespace {

EM_JS(double, page_output_latency, (), { return DemoPage.outputLatency(); });
EM_JS(void, page_index_row, (const char* line), { DemoPage.indexRow(UTF8ToString(line)); });

// No threads here: a sleep hands the browser its turn, and the ticks that
// have fallen are counted whenever the program sleeps.
class BrowserRealTime final : public RealTime {
 public:
  void start_ticks(std::atomic<uint32_t>& counter, Clock::time_point origin, int64_t change,
                   int64_t counted_to) override {
    counter_ = &counter;
    origin_ = origin;
    change_ = change;
    counted_ = time_model::ticks_elapsed(change, counted_to);
  }
  void stop_ticks() override { counter_ = nullptr; }
  int64_t hold_ticks() override {
    const int64_t now = since_origin();
    count_ticks(now);
    counter_ = nullptr;
    return now;
  }
  void sleep_until(Clock::time_point until) override {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    emscripten_sleep(left > 0 ? static_cast<unsigned>(left) : 0);
    count_ticks(since_origin());
  }

 private:
  int64_t since_origin() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin_).count();
  }
  void count_ticks(int64_t now) {
    if (counter_ == nullptr) return;
    const int64_t elapsed = time_model::ticks_elapsed(change_, now);
    if (elapsed > counted_) counter_->fetch_add(static_cast<uint32_t>(elapsed - counted_));
    counted_ = std::max(counted_, elapsed);
  }

  std::atomic<uint32_t>* counter_ = nullptr;
  Clock::time_point origin_;
  int64_t change_ = 0;
  int64_t counted_ = 0;
};

// SDL's Web Audio device; what the listener hears lags what was handed to
// Web Audio by the browser's output latency.
class BrowserAudioDevice final : public AudioDevice {
 public:
  bool open(const AudioFormat& format, AudioSource* source) override {
    rate_ = format.rate;
    return device_.open(format, source);
  }
  void start() override { device_.start(); }
  void stop() override { device_.stop(); }
  void pause() override { device_.pause(); }
  void resume(bool muted) override { device_.resume(muted); }
  void close() override { device_.close(); }
  bool is_open() const override { return device_.is_open(); }
  uint64_t frames_heard() override {
    const uint64_t handed = device_.frames_heard();
    const auto latency = static_cast<uint64_t>(page_output_latency() * rate_);
    reported_ = std::max(reported_, handed > latency ? handed - latency : 0);
    return reported_;
  }

 private:
  SdlAudioDevice device_;
  int rate_ = 44100;
  uint64_t reported_ = 0;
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

std::unique_ptr<Display> make_window(const Options&) { return std::make_unique<CanvasDisplay>(show_figures); }

// The page keeps no screenshots: the browser has its own.
void save_screenshot(const Frame&) {}

std::unique_ptr<RealTime> make_real_time() { return std::make_unique<BrowserRealTime>(); }

std::unique_ptr<AudioDevice> make_audio_device() { return std::make_unique<BrowserAudioDevice>(); }

void attach_backend(MachineClock& clock) {
  clock.on_virtual_refresh([](int64_t refresh) {
    if (refresh % refreshes_between_yields == 0) emscripten_sleep(0);
  });
}

void backend_devices_closed(const Options& options) {
  if (options.record_index_dir) hand_index_to_page(*options.record_index_dir);
}
