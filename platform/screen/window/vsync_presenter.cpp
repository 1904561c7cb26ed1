/*
 * Uploads a frame to a streaming texture and lets an SDL renderer present it at the display's
 * refresh. First make decides whether the window gets a renderer at all, probing on a separate
 * window when the choice is automatic; a null result leaves the window to its surface. Afterwards
 * present and present_painted share one allowance, next_: a call before it returns false at once,
 * and only a frame that got as far as SDL_RenderPresent moves it on, so a failed one may be tried
 * again on the next call.
 */
#include "platform/screen/window/vsync_presenter.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/screen/window/window_scaler.h"

namespace {

// glGetString(GL_RENDERER), looked up through SDL so that nothing links OpenGL.
constexpr unsigned gl_renderer_name = 0x1F01;
using GlGetString = const unsigned char* (*)(unsigned);

std::string renderer_name(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return {};
  return info.name;
}

// The renderer's OpenGL context is current once it is made.
std::string gl_renderer_string(const std::string& name) {
  // The prefix takes in opengl as well as opengles2; with other renderers there may be no current
  // context to ask.
  if (name.rfind("opengl", 0) != 0) return {};
  const auto get_string = reinterpret_cast<GlGetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return {};
  const unsigned char* text = get_string(gl_renderer_name);
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

constexpr Uint32 vsync_flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC;

// Whether the renderer SDL would give this window is drawn by a GPU, asked of
// a hidden window of its own: the show's window keeps its surface otherwise.
bool gpu_draws() {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
  if (probe == nullptr) return false;
  bool gpu = false;
  if (SDL_Renderer* renderer = SDL_CreateRenderer(probe, -1, vsync_flags)) {
    const std::string name = renderer_name(renderer);
    gpu = renderer_is_gpu(name, gl_renderer_string(name));
    SDL_DestroyRenderer(renderer);
  }
  SDL_DestroyWindow(probe);
  return gpu;
}

// The display's refresh period; 60 Hz where SDL does not know it.
VsyncPresenter::Clock::duration refresh_period(SDL_Window* window) {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  // The order matters: a negative display index is not asked for its mode, and hz stays above 0
  // for the division below. At 60 Hz the period is 16,666,666 ns.
  const int hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
                     ? mode.refresh_rate
                     : 60;
  return std::chrono::duration_cast<VsyncPresenter::Clock::duration>(
      std::chrono::nanoseconds(1'000'000'000 / hz));
}

}  // namespace

bool renderer_is_gpu(const std::string& renderer_name, const std::string& gl_renderer) {
  if (renderer_name.empty() || renderer_name == "software") return false;
  // Looked for anywhere in the string, since other details may surround the name. An empty string
  // matches none of them, so a renderer outside OpenGL, or one whose string could not be read,
  // counts as a GPU by its name alone.
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (gl_renderer.find(software) != std::string::npos) return false;
  }
  return true;
}

// In milliseconds, with a refresh of 16 and next at 100: a present done at 103 gives 116. After a
// pause, one at 200 gives 200, so a second may follow at 201, which gives 216 and restores the
// pace.
VsyncPresenter::Clock::time_point next_present_after(VsyncPresenter::Clock::time_point next,
                                                     VsyncPresenter::Clock::time_point now,
                                                     VsyncPresenter::Clock::duration refresh) {
  // The allowances stay a refresh apart, whenever in between the calls come;
  // after a pause no more than one refresh is owed.
  return std::max(next + refresh, now);
}

void VsyncPresenter::RendererDeleter::operator()(SDL_Renderer* renderer) const {
  SDL_DestroyRenderer(renderer);
}
void VsyncPresenter::TextureDeleter::operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }

std::unique_ptr<VsyncPresenter> VsyncPresenter::make(SDL_Window* window, PresentPath path, bool square_pixels,
                                                     bool integer_scale, std::string& note) {
  // The probe runs only for automatic; vsync asked for outright goes straight to making the
  // renderer. This return leaves note alone, as the surface is then a choice and not the result of
  // an error.
  if (path == PresentPath::surface || (path == PresentPath::automatic && !gpu_draws())) return nullptr;
  RendererPtr renderer(SDL_CreateRenderer(window, -1, vsync_flags));
  if (!renderer) {
    note = std::string("no renderer presents at the display's refresh: ") + SDL_GetError();
    return nullptr;
  }
  TexturePtr texture(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       screen_width, screen_height));
  // On a failure here, whatever was made is released on return, the texture before its renderer.
  if (!texture || SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeNearest) != 0) {
    note = std::string("the renderer has no texture for the picture: ") + SDL_GetError();
    return nullptr;
  }
  return std::make_unique<VsyncPresenter>(std::move(renderer), std::move(texture), refresh_period(window),
                                          square_pixels, integer_scale);
}

// The allowance starts at the moment of construction, so the first frame need not wait;
// painted_format_ begins null and is made at the first painted frame.
VsyncPresenter::VsyncPresenter(RendererPtr renderer, TexturePtr texture, Clock::duration refresh,
                               bool square_pixels, bool integer_scale)
    : renderer_(std::move(renderer)),
      texture_(std::move(texture)),
      painted_format_(nullptr, SDL_FreeFormat),
      refresh_(refresh),
      square_pixels_(square_pixels),
      integer_scale_(integer_scale),
      next_(Clock::now()) {}

bool VsyncPresenter::present(const WorkBuffer& screen, const DacTable& dac) {
  if (Clock::now() < next_) return false;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_.get(), nullptr, &pixels, &pitch) != 0) return false;
  std::array<uint32_t, 256> colour{};
  for (size_t i = 0; i < colour.size(); ++i) {
    const DacEntry& c = dac[i];
    colour[i] = 0xFF000000u | uint32_t{dac_to_8bit(c.red)} << 16 | uint32_t{dac_to_8bit(c.green)} << 8 |
                uint32_t{dac_to_8bit(c.blue)};
  }
  for (int y = 0; y < screen_height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + std::ptrdiff_t{y} * pitch);
    const uint8_t* line = screen.bytes.data() + y * screen_width;
    for (int x = 0; x < screen_width; ++x) row[x] = colour[line[x]];
  }
  SDL_UnlockTexture(texture_.get());
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(renderer_.get(), &width, &height) != 0) return false;
  // The same area as the surface's scaler: the bars black, whatever the palette.
  const PictureArea area = picture_area(width, height, square_pixels_, integer_scale_);
  const SDL_Rect target{area.x, area.y, area.width, area.height};
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
  SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &target);
  SDL_RenderPresent(renderer_.get());
  // The clock is read again, since SDL_RenderPresent may have waited for the display.
  next_ = next_present_after(next_, Clock::now(), refresh_);
  return true;
}

bool VsyncPresenter::present_painted(const Painter& paint) {
  if (Clock::now() < next_) return false;
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(renderer_.get(), &width, &height) != 0 || width <= 0 || height <= 0)
    return false;
  // A 1:1 copy needs a texture of the output's exact size. If making one fails, painted_ is null
  // and the next call tries again.
  if (!painted_ || width != painted_width_ || height != painted_height_) {
    painted_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     width, height));
    if (!painted_) return false;
    painted_width_ = width;
    painted_height_ = height;
  }
  if (!painted_format_) {
    painted_format_.reset(SDL_AllocFormat(SDL_PIXELFORMAT_ARGB8888));
    if (!painted_format_) return false;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(painted_.get(), nullptr, &pixels, &pitch) != 0) return false;
  // The painter must fill the whole area, bars included: no clear comes before the copy, and the
  // locked pixels may hold anything.
  paint(painted_format_.get(), pixels, pitch, width, height);
  SDL_UnlockTexture(painted_.get());
  SDL_RenderCopy(renderer_.get(), painted_.get(), nullptr, nullptr);
  SDL_RenderPresent(renderer_.get());
  next_ = next_present_after(next_, Clock::now(), refresh_);
  return true;
}
