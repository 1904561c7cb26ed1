#include <filesystem>

#include "platform/audio/sdl/sdl_audio_device.h"
#include "platform/capture/screenshot.h"
#include "platform/machine/backend.h"
#include "platform/machine/show.h"
#include "platform/screen/window/window_display.h"
#include "platform/time/clock.h"
#include "platform/time/clock_control.h"
#include "platform/time/clock_events.h"
#include "platform/time/frame_meter.h"
#include "platform/time/threaded_real_time.h"

namespace {

// The frames shown, for the window's overlay; attach_backend starts it anew.
FrameMeter frame_meter;

ShowFigures show_figures() {
  ShowFigures f;
  f.scene = show_scene();
  f.order = show_music_order();
  f.row = show_music_row();
  f.tick_counter = tick_counter.load();
  f.frames = frame_meter.figures(clock_now());
  return f;
}

}  // namespace

std::unique_ptr<Display> make_window(const Options& options) {
  WindowSettings settings;
  settings.scale = options.scale;
  settings.fullscreen = options.fullscreen;
  settings.square_pixels = options.square_pixels;
  settings.integer_scale = options.integer_scale;
  settings.crt = options.crt;
  settings.present = options.present == Presentation::vsync     ? PresentPath::vsync
                     : options.present == Presentation::surface ? PresentPath::surface
                                                                : PresentPath::automatic;
  const std::filesystem::path shots = options.shots_dir.value_or(std::filesystem::path());
  settings.screenshot = [shots](const WorkBuffer& screen, const DacTable& dac) {
    take_screenshot(shots, screen, dac);
  };
  settings.figures = show_figures;
  return std::make_unique<WindowDisplay>(std::move(settings));
}

std::unique_ptr<RealTime> make_real_time() { return std::make_unique<ThreadedRealTime>(); }

std::unique_ptr<AudioDevice> make_audio_device() { return std::make_unique<SdlAudioDevice>(); }

void attach_backend() {
  frame_meter = FrameMeter{};
  on_frame_shown([] { frame_meter.frame_shown(clock_now(), clock_time_waited()); });
}

void backend_devices_closed() {}
