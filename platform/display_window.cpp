#include "platform/display_window.h"

#include <SDL.h>

#include <memory>

#include "platform/exit.h"
#include "platform/screen_rgb.h"
#include "platform/sdl_subsystems.h"

namespace {

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

// The 4:3 picture: the 200 rows are stretched over 240.
constexpr int shown_width = screen_width;
constexpr int shown_height = screen_width * 3 / 4;

// Members go in reverse order: texture, renderer, then the window.
struct Window {
  std::unique_ptr<SDL_Window, WindowDeleter> window;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer;
  std::unique_ptr<SDL_Texture, TextureDeleter> texture;
};

std::unique_ptr<Window> current;

std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

}  // namespace

bool open_window(int scale, bool fullscreen, std::string& error) {
  if (current) return true;
  if (!sdl_start(SDL_INIT_VIDEO)) {
    error = sdl_error("cannot start the video system");
    return false;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (scale < 1) scale = 1;
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  auto w = std::make_unique<Window>();
  w->window.reset(SDL_CreateWindow("demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   shown_width * scale, shown_height * scale, flags));
  if (!w->window) {
    error = sdl_error("cannot create the window");
    sdl_stop(SDL_INIT_VIDEO);
    return false;
  }
  w->renderer.reset(SDL_CreateRenderer(w->window.get(), -1, 0));
  if (!w->renderer) w->renderer.reset(SDL_CreateRenderer(w->window.get(), -1, SDL_RENDERER_SOFTWARE));
  if (w->renderer) {
    SDL_RenderSetLogicalSize(w->renderer.get(), shown_width, shown_height);
    w->texture.reset(SDL_CreateTexture(w->renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height));
  }
  if (!w->texture) {
    error = sdl_error("cannot draw into the window");
    w.reset();
    sdl_stop(SDL_INIT_VIDEO);
    return false;
  }
  current = std::move(w);
  return true;
}

void close_window() {
  if (!current) return;
  current.reset();
  sdl_stop(SDL_INIT_VIDEO);
}

bool window_is_open() { return current != nullptr; }

void present_window(const WorkBuffer& screen, const DacTable& dac) {
  if (!current) return;
  const ArgbPalette colour = argb_palette(dac);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(current->texture.get(), nullptr, &pixels, &pitch) != 0) return;
  screen_to_argb(screen, colour, pixels, pitch);
  SDL_UnlockTexture(current->texture.get());
  SDL_Renderer* renderer = current->renderer.get();
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, current->texture.get(), nullptr, nullptr);
  SDL_RenderPresent(renderer);
}

void pump_window_events() {
  if (!current) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) request_break();
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) request_break();
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) request_break();
  }
}
