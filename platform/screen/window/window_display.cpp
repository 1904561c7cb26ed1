#include "platform/screen/window/window_display.h"

#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/exit/exit.h"
#include "platform/screen/window/window_scaler.h"
#include "platform/sdl/sdl_subsystems.h"

namespace {

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

// The monitor's 4:3: the 200 rows are stretched over 240.
constexpr int shown_width = screen_width;
constexpr int monitor_height = screen_width * 3 / 4;

// The picture is scaled by our own code straight into the window's surface,
// which SDL hands to the display as it is (on X11 through shared memory):
// no renderer, so no software rasteriser where there is no GPU. Where a GPU
// draws, a renderer presents instead, in step with the display's refresh.
struct Window {
  std::unique_ptr<SDL_Window, WindowDeleter> window;
  bool square_pixels = false;
  bool integer_scale = false;
  std::function<void(const WorkBuffer&, const DacTable&)> screenshot;
  // What the window shows: F12 writes this, not the screen being drawn.
  WorkBuffer shown_screen;
  DacTable shown_dac{};
  // The surface holds nothing yet, or lost its picture (a new size, uncovered).
  bool stale = true;
  WindowScaler scaler;
  // Drawn into, then converted, when the window's surface is not 32 bits a pixel.
  std::unique_ptr<SDL_Surface, SurfaceDeleter> staging;
  // Where a GPU draws, the renderer that presents at the display's refresh
  // instead of the surface (destroyed before the window).
  std::unique_ptr<VsyncPresenter> vsync;
};

std::unique_ptr<Window> current;

std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

// 32-bit pixels for the target: the scaler writes nothing narrower.
SDL_Surface* drawing_target(Window& w, SDL_Surface* surface) {
  if (surface->format->BytesPerPixel == 4) {
    w.staging.reset();
    return surface;
  }
  if (!w.staging || w.staging->w != surface->w || w.staging->h != surface->h) {
    w.staging.reset(SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888));
  }
  return w.staging.get();
}

void draw(Window& w) {
  // A frame the renderer holds back stays to be drawn at the next chance.
  if (w.vsync) {
    w.stale = !w.vsync->present(w.shown_screen, w.shown_dac);
    return;
  }
  // Got again each time: SDL makes a new surface after the window's size changes.
  SDL_Surface* surface = SDL_GetWindowSurface(w.window.get());
  if (surface == nullptr) return;
  SDL_Surface* target = drawing_target(w, surface);
  if (target == nullptr) return;
  if (w.scaler.width() != target->w || w.scaler.height() != target->h) {
    w.scaler = WindowScaler(target->w, target->h, w.square_pixels, w.integer_scale);
  }
  std::array<uint32_t, 256> colour{};
  for (std::size_t i = 0; i < colour.size(); ++i) {
    const DacEntry& c = w.shown_dac[i];
    colour[i] = SDL_MapRGB(target->format, dac_to_8bit(c.red), dac_to_8bit(c.green), dac_to_8bit(c.blue));
  }
  // The bars are black, whatever the palette does.
  const uint32_t black = SDL_MapRGB(target->format, 0, 0, 0);
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
  w.scaler.draw(w.shown_screen, colour, black, target->pixels, target->pitch);
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (target != surface && SDL_BlitSurface(target, nullptr, surface, nullptr) != 0) return;
  if (SDL_UpdateWindowSurface(w.window.get()) == 0) w.stale = false;
}

bool is_fullscreen_toggle(const SDL_KeyboardEvent& key) {
  if (key.keysym.sym == SDLK_F11) return true;
  const bool enter = key.keysym.sym == SDLK_RETURN || key.keysym.sym == SDLK_KP_ENTER;
  return enter && (key.keysym.mod & KMOD_ALT) != 0;
}

// A window with its surface, shown or (extra_flags) hidden.
std::unique_ptr<Window> make_window(const WindowSettings& settings, Uint32 extra_flags, std::string& error) {
  if (!sdl_start(SDL_INIT_VIDEO)) {
    error = sdl_error("cannot start the video system");
    return nullptr;
  }
  // Without a display SDL falls back to a window that nobody sees; only an
  // explicit SDL_VIDEODRIVER may choose one.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (std::getenv("SDL_VIDEODRIVER") == nullptr && driver != nullptr &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    error = "no display: neither DISPLAY nor WAYLAND_DISPLAY leads to one";
    sdl_stop(SDL_INIT_VIDEO);
    return nullptr;
  }
  // SDL would put the surface on an OpenGL texture, which without a GPU is
  // drawn by a software rasteriser at every present. X11's shared memory (and
  // the offscreen driver's memory) take it as it is.
  if (driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "offscreen") == 0)) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  const int scale = settings.scale < 1 ? 1 : settings.scale;
  const int shown_height = settings.square_pixels ? screen_height : monitor_height;
  Uint32 flags = SDL_WINDOW_RESIZABLE | extra_flags;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  auto w = std::make_unique<Window>();
  w->square_pixels = settings.square_pixels;
  w->integer_scale = settings.integer_scale;
  w->screenshot = settings.screenshot;
  w->window.reset(SDL_CreateWindow("demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   shown_width * scale, shown_height * scale, flags));
  if (!w->window) {
    error = sdl_error("cannot create the window");
    sdl_stop(SDL_INIT_VIDEO);
    return nullptr;
  }
  std::string note;
  w->vsync = VsyncPresenter::make(w->window.get(), settings.present, settings.square_pixels,
                                  settings.integer_scale, note);
  if (!note.empty()) std::fprintf(stderr, "demo: %s; the window draws into its surface\n", note.c_str());
  if (!w->vsync && SDL_GetWindowSurface(w->window.get()) == nullptr) {
    error = sdl_error("cannot draw into the window");
    w.reset();
    sdl_stop(SDL_INIT_VIDEO);
    return nullptr;
  }
  return w;
}

// Made ahead of the opening and hidden until then.
std::unique_ptr<Window> prepared;

void prepare_window(const WindowSettings& settings) {
  if (current || prepared) return;
  std::string error;
  prepared = make_window(settings, SDL_WINDOW_HIDDEN, error);
  // A first draw, unseen, so that the surface's first-time work (shared
  // memory, the scaler's tables) is done by now too.
  if (prepared) draw(*prepared);
}

bool open_window(const WindowSettings& settings, std::string& error) {
  if (current) return true;
  std::unique_ptr<Window> w = std::move(prepared);
  if (w) {
    SDL_ShowWindow(w->window.get());
  } else {
    w = make_window(settings, 0, error);
    if (!w) return false;
  }
  SDL_ShowCursor(settings.fullscreen ? SDL_DISABLE : SDL_ENABLE);
  current = std::move(w);
  return true;
}

void close_window() {
  if (!current && !prepared) return;
  current.reset();
  prepared.reset();
  sdl_stop(SDL_INIT_VIDEO);
}

bool window_is_open() { return current != nullptr; }

void present_window(const WorkBuffer& screen, const DacTable& dac) {
  if (!current) return;
  Window& w = *current;
  // A frame the window already shows costs nothing: still pictures are most of the show.
  const bool same = std::memcmp(w.shown_screen.bytes.data(), screen.bytes.data(), picture_bytes) == 0 &&
                    std::memcmp(w.shown_dac.data(), dac.data(), sizeof(DacTable)) == 0;
  if (same && !w.stale) return;
  w.shown_screen = screen;
  w.shown_dac = dac;
  draw(w);
}

void set_window_fullscreen(bool fullscreen) {
  if (!current) return;
  SDL_SetWindowFullscreen(current->window.get(), fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
  current->stale = true;
  draw(*current);
}

bool window_is_fullscreen() {
  return current && (SDL_GetWindowFlags(current->window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void pump_window_events() {
  if (!current) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) request_break();
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) request_break();
    // A new size or an uncovered window is drawn again at once, bars included.
    if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                          event.window.event == SDL_WINDOWEVENT_EXPOSED)) {
      current->stale = true;
      draw(*current);
    }
    if (event.type != SDL_KEYDOWN || event.key.repeat != 0) continue;
    if (event.key.keysym.sym == SDLK_ESCAPE) {
      request_break();
    } else if (is_fullscreen_toggle(event.key)) {
      set_window_fullscreen(!window_is_fullscreen());
    } else if (event.key.keysym.sym == SDLK_F12 && current->screenshot) {
      current->screenshot(current->shown_screen, current->shown_dac);
    }
  }
  if (current->vsync && current->stale) draw(*current);
}

}  // namespace

WindowDisplay::~WindowDisplay() { close(); }
void WindowDisplay::prepare() { prepare_window(settings_); }
bool WindowDisplay::show(std::string& error) { return open_window(settings_, error); }
bool WindowDisplay::shows_pictures() const { return window_is_open(); }
void WindowDisplay::present(const WorkBuffer& screen, const DacTable& dac) { present_window(screen, dac); }
void WindowDisplay::pump_events() { pump_window_events(); }
void WindowDisplay::close() { close_window(); }
