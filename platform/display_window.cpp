/*
 * Shows the indexed screen in an SDL window and turns window events into breaks, fullscreen
 * changes and screenshots. At most one window exists: prepare_window may build it hidden,
 * open_window shows that one or builds its own, and close_window destroys either. Each frame goes
 * from the screen and palette into a streaming texture, which draw puts on the window. The texture
 * keeps its picture between frames, so a resize or a mode change can redraw without a new frame.
 */
#include "platform/display_window.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/exit.h"
#include "platform/screen_rgb.h"
#include "platform/screenshot.h"
#include "platform/sdl_subsystems.h"

namespace {

// The three deleters let unique_ptr free the SDL objects; it calls them only for a pointer that is
// not null.
struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

// The monitor's 4:3: the 200 rows are stretched over 240.
constexpr int shown_width = screen_width;
constexpr int monitor_height = screen_width * 3 / 4;

// Members go in reverse order: texture, renderer, then the window.
struct Window {
  std::unique_ptr<SDL_Window, WindowDeleter> window;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer;
  std::unique_ptr<SDL_Texture, TextureDeleter> texture;
  std::filesystem::path shots_dir;
  // What the window shows: F12 writes this, not the screen being drawn.
  WorkBuffer shown_screen;
  // The palette that goes with shown_screen: both are replaced together, so a screenshot has the
  // colours of its own frame.
  DacTable shown_dac{};
};

// Null while no window is open. Presenting, pumping events and changing the mode then do nothing.
std::unique_ptr<Window> current;

// SDL keeps only its latest error message, so this is called before any cleanup that might replace
// it.
std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

void draw(Window& w) {
  SDL_Renderer* renderer = w.renderer.get();
  // The bars around the picture are the renderer's black, whatever the palette does.
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  // The null rectangles stretch the whole texture over the whole logical area, which gives the 4:3
  // picture from 200 rows.
  SDL_RenderCopy(renderer, w.texture.get(), nullptr, nullptr);
  SDL_RenderPresent(renderer);
}

// A failure is only reported on stderr; the program goes on.
void take_screenshot(const Window& w) {
  std::string error;
  const auto path =
      write_screenshot(w.shots_dir, std::chrono::system_clock::now(), w.shown_screen, w.shown_dac, error);
  if (path) {
    std::fprintf(stderr, "demo: screenshot written to %s\n", path->c_str());
  } else {
    std::fprintf(stderr, "demo: cannot write the screenshot %s\n", error.c_str());
  }
}

bool is_fullscreen_toggle(const SDL_KeyboardEvent& key) {
  if (key.keysym.sym == SDLK_F11) return true;
  const bool enter = key.keysym.sym == SDLK_RETURN || key.keysym.sym == SDLK_KP_ENTER;
  // KMOD_ALT covers both Alt keys, so one of them is enough.
  return enter && (key.keysym.mod & KMOD_ALT) != 0;
}

}  // namespace

namespace {

// A window with its renderer and texture, shown or (extra_flags) hidden.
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
    // Each failure after sdl_start stops the video system again. close_window returns early when
    // there is no window, so it would not do this later.
    sdl_stop(SDL_INIT_VIDEO);
    return nullptr;
  }
  // SDL reads this hint when a texture is created, so it has to be set before SDL_CreateTexture
  // below.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  const int scale = settings.scale < 1 ? 1 : settings.scale;
  // At scale 3 the window opens at 960 x 720, or at 960 x 600 with square pixels. A scale of 0 or
  // less counts as 1.
  const int shown_height = settings.square_pixels ? screen_height : monitor_height;
  Uint32 flags = SDL_WINDOW_RESIZABLE | extra_flags;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  auto w = std::make_unique<Window>();
  w->shots_dir = settings.shots_dir;
  w->window.reset(SDL_CreateWindow("demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   shown_width * scale, shown_height * scale, flags));
  if (!w->window) {
    error = sdl_error("cannot create the window");
    sdl_stop(SDL_INIT_VIDEO);
    return nullptr;
  }
  w->renderer.reset(SDL_CreateRenderer(w->window.get(), -1, 0));
  // When SDL's own choice of renderer fails, the software renderer is tried before giving up.
  if (!w->renderer) w->renderer.reset(SDL_CreateRenderer(w->window.get(), -1, SDL_RENDERER_SOFTWARE));
  if (w->renderer) {
    // Drawing is in these logical units from here on; SDL scales them to the real window and
    // leaves bars where the shape differs.
    SDL_RenderSetLogicalSize(w->renderer.get(), shown_width, shown_height);
    SDL_RenderSetIntegerScale(w->renderer.get(), settings.integer_scale ? SDL_TRUE : SDL_FALSE);
    w->texture.reset(SDL_CreateTexture(w->renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height));
  }
  // Without a renderer the texture stays null too, so this one test catches both failures.
  if (!w->texture) {
    error = sdl_error("cannot draw into the window");
    // The window must be destroyed while the video system still runs.
    w.reset();
    sdl_stop(SDL_INIT_VIDEO);
    return nullptr;
  }
  return w;
}

// Made ahead of the opening and hidden until then.
std::unique_ptr<Window> prepared;

}  // namespace

void prepare_window(const WindowSettings& settings) {
  if (current || prepared) return;
  // The cause of a failure is dropped here: prepared stays null, and open_window then tries again
  // and reports its own error.
  std::string error;
  prepared = make_window(settings, SDL_WINDOW_HIDDEN, error);
  // A first draw, unseen, so that the renderer's own first-time work (a
  // software renderer compiles its shaders there) is done by now too.
  if (prepared) draw(*prepared);
}

bool open_window(const WindowSettings& settings, std::string& error) {
  if (current) return true;
  // The move leaves prepared null, so the window has one owner. A prepared window keeps the
  // settings it was made with; the ones passed here then decide only the cursor.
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
  // Only one of the two can be set, so a single sdl_stop matches the single sdl_start. Both resets
  // come before it, since they still need SDL.
  current.reset();
  prepared.reset();
  sdl_stop(SDL_INIT_VIDEO);
}

bool window_is_open() { return current != nullptr; }

void present_window(const WorkBuffer& screen, const DacTable& dac) {
  if (!current) return;
  const ArgbPalette colour = argb_palette(dac);
  void* pixels = nullptr;
  // The length of a texture row in bytes, set by the lock. It may be more than 320 x 4 = 1280, so
  // rows must be stepped by it.
  int pitch = 0;
  if (SDL_LockTexture(current->texture.get(), nullptr, &pixels, &pitch) != 0) return;
  screen_to_argb(screen, colour, pixels, pitch);
  SDL_UnlockTexture(current->texture.get());
  // Copied only after a successful lock, so the copy stays in step with the texture.
  current->shown_screen = screen;
  current->shown_dac = dac;
  draw(*current);
}

void set_window_fullscreen(bool fullscreen) {
  if (!current) return;
  SDL_SetWindowFullscreen(current->window.get(), fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
  draw(*current);
}

bool window_is_fullscreen() {
  return current && (SDL_GetWindowFlags(current->window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

// A break is only marked here, and the loop goes on to empty the queue; the program ends at a
// later check_break.
void pump_window_events() {
  if (!current) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) request_break();
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) request_break();
    // A new size or an uncovered window is drawn again at once, bars included.
    if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                          event.window.event == SDL_WINDOWEVENT_EXPOSED)) {
      draw(*current);
    }
    // Auto-repeat is ignored: a held F11 would flip the mode back and forth, and a held F12 would
    // write one file after another.
    if (event.type != SDL_KEYDOWN || event.key.repeat != 0) continue;
    if (event.key.keysym.sym == SDLK_ESCAPE) {
      request_break();
    } else if (is_fullscreen_toggle(event.key)) {
      set_window_fullscreen(!window_is_fullscreen());
    } else if (event.key.keysym.sym == SDLK_F12) {
      take_screenshot(*current);
    }
  }
}
