/*
 * Makes the devices for a host with a window of its own and hands each to its caller as a
 * unique_ptr to the interface. The window alone is built from the options; the real time, the
 * audio device and the previews take nothing. The picture lookup and the screenshots reach back
 * through Machine::current(), so a machine must run by the time they are called. The two hooks at
 * the end have nothing to do here.
 */
#include <filesystem>

#include "platform/audio/sdl/sdl_audio_device.h"
#include "platform/capture/screenshot.h"
#include "platform/machine/backend.h"
#include "platform/machine/background_previews.h"
#include "platform/machine/figures.h"
#include "platform/machine/machine.h"
#include "platform/screen/window/window_display.h"
#include "platform/time/threaded_real_time.h"

Host backend_host() { return Host::window; }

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
  settings.figures = show_figures;
  // The machine is looked up at each call and not captured, so the window holds no pointer to one.
  settings.preview = [](int64_t time) { return Machine::current().preview_at(time); };
  return std::make_unique<WindowDisplay>(std::move(settings));
}

void save_screenshot(const Frame& frame) {
  take_screenshot(Machine::current().options().shots_dir.value_or(std::filesystem::path()), frame.screen,
                  frame.dac);
}

std::unique_ptr<RealTime> make_real_time(AudioOutput&) { return std::make_unique<ThreadedRealTime>(); }

std::unique_ptr<AudioDevice> make_audio_device() { return std::make_unique<SdlAudioDevice>(); }

std::unique_ptr<Previews> make_previews() { return std::make_unique<BackgroundPreviews>(); }

void attach_backend(MachineClock&, AudioOutput&) {}

void backend_devices_closed(const Options&) {}
