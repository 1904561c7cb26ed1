#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "gfx/work_buffer.h"
#include "platform/screen/dac.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_PixelFormat;

// How the window puts its pictures on the display.
enum class PresentPath {
  automatic,  // in step with the refresh where a GPU draws, else the surface
  vsync,      // an SDL renderer presenting at the display's refresh
  surface,    // our scaler into the window's surface, shown at once
};

// The 320 x 200 screen on a streaming texture, scaled nearest-neighbour by
// an SDL renderer into the picture area (black around it) and presented at
// the display's refresh, so that a frame never tears.
//
// A present waits for the display only when the frames before it are not out
// yet. So that the show is never held for that, no present is asked for
// sooner than the display can take it: at most one per display refresh on
// average and two in a row, a frame that comes too soon being left for the
// next chance.
class VsyncPresenter {
 public:
  using Clock = std::chrono::steady_clock;

  // The presenter for the path asked, on this window; none where the surface
  // is to be used: asked for, or automatic and no GPU draws the renderer. A
  // renderer that cannot be made for vsync leaves the surface too, with the
  // cause in note.
  static std::unique_ptr<VsyncPresenter> make(SDL_Window* window, PresentPath path, bool square_pixels,
                                              bool integer_scale, std::string& note);

  struct RendererDeleter {
    void operator()(SDL_Renderer* renderer) const;
  };
  struct TextureDeleter {
    void operator()(SDL_Texture* texture) const;
  };
  using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;
  using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

  VsyncPresenter(RendererPtr renderer, TexturePtr texture, Clock::duration refresh, bool square_pixels,
                 bool integer_scale);

  // Shows the screen through the DAC; false when the display's last frame is
  // not out yet and this one waits for a later call.
  bool present(const WorkBuffer& screen, const DacTable& dac);

  // A frame the window paints whole at the output's size (the monitor's look,
  // the overlay), in 32-bit pixels of the format given, copied 1:1 and
  // presented at the same pace; false as for present.
  using Painter =
      std::function<void(const SDL_PixelFormat* format, void* pixels, int pitch, int width, int height)>;
  bool present_painted(const Painter& paint);

  // The display's refresh period.
  Clock::duration refresh() const { return refresh_; }

 private:
  // Declared after its renderer, the texture is destroyed first.
  RendererPtr renderer_;
  TexturePtr texture_;
  // The output-sized texture for painted frames, made at the first and again for each new size.
  TexturePtr painted_;
  int painted_width_ = 0;
  int painted_height_ = 0;
  std::unique_ptr<SDL_PixelFormat, void (*)(SDL_PixelFormat*)> painted_format_;
  Clock::duration refresh_;
  bool square_pixels_;
  bool integer_scale_;
  // No present before this: one display refresh after the previous on average.
  Clock::time_point next_;
};

// Whether the renderer's name and OpenGL's renderer string are those of a GPU
// (not SDL's software renderer, nor Mesa's llvmpipe, softpipe or swrast).
bool renderer_is_gpu(const std::string& renderer_name, const std::string& gl_renderer);

// When a present may come next, after one at `now` that the allowance `next`
// let through: a refresh after that allowance, so that calls at a pace that
// does not divide the refresh still get one present per display refresh; and
// no later than now, so that after a pause a second frame may follow at once
// (the driver queues one behind the one it shows), but no more.
VsyncPresenter::Clock::time_point next_present_after(VsyncPresenter::Clock::time_point next,
                                                     VsyncPresenter::Clock::time_point now,
                                                     VsyncPresenter::Clock::duration refresh);
