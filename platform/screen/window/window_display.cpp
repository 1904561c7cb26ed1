#include "platform/screen/window/window_display.h"

#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/screen/crt_scaler.h"
#include "platform/screen/window/timeline.h"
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

}  // namespace

// The picture is scaled by our own code straight into the window's surface,
// which SDL hands to the display as it is (on X11 through shared memory):
// no renderer, so no software rasteriser where there is no GPU. Where a GPU
// draws, a renderer presents instead, in step with the display's refresh.
struct SdlWindow {
  std::unique_ptr<SDL_Window, WindowDeleter> window;
  bool square_pixels = false;
  bool integer_scale = false;
  // What the window shows (the screen's frame, which stands until the next
  // present), and its number; none yet: black.
  const Frame* shown = nullptr;
  uint64_t shown_number = 0;
  // The surface holds nothing yet, or lost its picture (a new size, uncovered).
  bool stale = true;
  WindowScaler scaler;
  bool crt = false;
  CrtScaler crt_scaler;  // used where it draws scan lines, from the screen through the colours
  std::vector<uint32_t> crt_picture;
  // Drawn into, then converted, when the window's surface is not 32 bits a pixel.
  std::unique_ptr<SDL_Surface, SurfaceDeleter> staging;
  Overlay overlay;
  std::function<ShowFigures()> figures;
  // The timeline shows until this instant (the pointer moved, a seek, a
  // notice), with the text it last drew and where the pointer is.
  std::chrono::steady_clock::time_point timeline_until{};
  std::string notice;
  std::string timeline_text;
  bool timeline_drawn = false;
  int pointer_x = -1;
  int pointer_y = -1;
  PreviewSource preview;
  // The small picture of the moment under the pointer, while it is on the bar.
  std::optional<PreviewPicture> pointed_preview;
  // Where a GPU draws, the renderer that presents at the display's refresh
  // instead of the surface (destroyed before the window).
  std::unique_ptr<VsyncPresenter> vsync;
};

namespace {

using WindowPtr = std::unique_ptr<SdlWindow>;

// What a window shows before its first frame.
const Frame blank_frame{};

const Frame& shown_frame(const SdlWindow& w) { return w.shown ? *w.shown : blank_frame; }

std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

// The colours in the low three bytes, one each, as the CRT filter mixes them.
bool byte_channels(const SDL_PixelFormat* format) {
  const auto byte_mask = [](Uint32 mask) { return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u; };
  return byte_mask(format->Rmask) && byte_mask(format->Gmask) && byte_mask(format->Bmask);
}

// 32-bit pixels for the target: the scaler writes nothing narrower.
SDL_Surface* drawing_target(SdlWindow& w, SDL_Surface* surface) {
  if (surface->format->BytesPerPixel == 4 && (!w.crt || byte_channels(surface->format))) {
    w.staging.reset();
    return surface;
  }
  if (!w.staging || w.staging->w != surface->w || w.staging->h != surface->h) {
    w.staging.reset(SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888));
  }
  return w.staging.get();
}

bool timeline_visible(const SdlWindow& w) { return std::chrono::steady_clock::now() < w.timeline_until; }

// The timeline's text as it stands: true when what it draws changed (shown,
// hidden, or its text).
bool update_timeline(SdlWindow& w) {
  if (!timeline_visible(w) || !w.figures) {
    w.notice.clear();
    return w.timeline_drawn;
  }
  const ShowFigures f = w.figures();
  const PictureArea& a = w.scaler.area();
  const TimelineLayout l = Timeline::layout(a.x, a.y, a.width, a.height);
  const std::optional<int64_t> pointed = Timeline::moment_at(l, w.pointer_x, w.pointer_y, f.show_length);
  std::string text = Timeline::text(f, pointed, w.notice);
  std::optional<PreviewPicture> preview = pointed && w.preview ? w.preview(*pointed) : std::nullopt;
  const auto time_of = [](const std::optional<PreviewPicture>& p) { return p ? p->time : -1; };
  const bool changed =
      !w.timeline_drawn || text != w.timeline_text || time_of(preview) != time_of(w.pointed_preview);
  w.pointed_preview = std::move(preview);
  w.timeline_text = std::move(text);
  // The played part moves with the time: drawn again at each new second, as the text is.
  return changed;
}

void show_timeline_for_a_while(SdlWindow& w) {
  w.timeline_until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
}

// The picture, plain or with the monitor's look, and the overlay over it, into
// 32-bit pixels of the format.
void paint(SdlWindow& w, const SDL_PixelFormat* format, void* pixels, int pitch, int width, int height) {
  if (w.scaler.width() != width || w.scaler.height() != height) {
    w.scaler = WindowScaler(width, height, w.square_pixels, w.integer_scale);
    const PictureArea& a = w.scaler.area();
    if (w.crt) w.crt_scaler = CrtScaler(width, height, a.x, a.y, a.width, a.height);
  }
  const Frame& frame = shown_frame(w);
  std::array<uint32_t, 256> colour{};
  for (std::size_t i = 0; i < colour.size(); ++i) {
    const DacEntry& c = frame.dac[i];
    colour[i] = SDL_MapRGB(format, dac_to_8bit(c.red), dac_to_8bit(c.green), dac_to_8bit(c.blue));
  }
  // The bars are black, whatever the palette does.
  const uint32_t black = SDL_MapRGB(format, 0, 0, 0);
  if (w.crt && w.crt_scaler.scan_lines()) {
    w.crt_picture.resize(picture_bytes);
    for (int i = 0; i < picture_bytes; ++i) w.crt_picture[i] = colour[frame.screen.bytes[i]];
    w.crt_scaler.draw(w.crt_picture.data(), black, pixels, pitch);
  } else {
    w.scaler.draw(frame.screen, colour, black, pixels, pitch);
  }
  w.overlay.draw(pixels, pitch, width, height, SDL_MapRGB(format, 255, 255, 255), black);
  w.timeline_drawn = false;
  if (timeline_visible(w) && w.figures) {
    const PictureArea& a = w.scaler.area();
    const TimelineLayout l = Timeline::layout(a.x, a.y, a.width, a.height);
    const ShowFigures f = w.figures();
    Timeline::draw(pixels, pitch, width, height, l, f, w.timeline_text, SDL_MapRGB(format, 255, 255, 255),
                   black, SDL_MapRGB(format, 220, 40, 40), SDL_MapRGB(format, 255, 220, 0));
    if (w.pointed_preview) {
      Timeline::draw_preview(
          pixels, pitch, width, height, l, w.pointer_x, *w.pointed_preview,
          [format](uint8_t r, uint8_t g, uint8_t b) { return SDL_MapRGB(format, r, g, b); });
    }
    w.timeline_drawn = true;
  }
}

void draw(SdlWindow& w) {
  // A frame the renderer holds back stays to be drawn at the next chance.
  if (w.vsync) {
    // The renderer scales the screen itself unless the window's own drawing is wanted over it.
    const bool painted = w.crt || w.overlay.visible() || timeline_visible(w);
    w.stale = !(painted ? w.vsync->present_painted(
                              [&w](const SDL_PixelFormat* format, void* pixels, int pitch, int width,
                                   int height) { paint(w, format, pixels, pitch, width, height); })
                        : w.vsync->present(shown_frame(w).screen, shown_frame(w).dac));
    return;
  }
  // Got again each time: SDL makes a new surface after the window's size changes.
  SDL_Surface* surface = SDL_GetWindowSurface(w.window.get());
  if (surface == nullptr) return;
  SDL_Surface* target = drawing_target(w, surface);
  if (target == nullptr) return;
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
  paint(w, target->format, target->pixels, target->pitch, target->w, target->h);
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (target != surface && SDL_BlitSurface(target, nullptr, surface, nullptr) != 0) return;
  if (SDL_UpdateWindowSurface(w.window.get()) == 0) w.stale = false;
}

constexpr const char* title = "demo";
constexpr const char* paused_title = "demo (paused)";

// The overlay's text brought up to date: true when it changed what is to be drawn.
bool update_overlay(SdlWindow& w) {
  return w.overlay.visible() && w.figures && w.overlay.set_text(overlay_lines(w.figures()));
}

// The keys a video player takes, which held down go on as they repeat.
std::optional<ShowControl> player_key(SDL_Keycode key) {
  switch (key) {
    case SDLK_PERIOD:
      return ShowControl::step;
    case SDLK_COMMA:
      return ShowControl::frame_back;
    case SDLK_LEFT:
      return ShowControl::seek_back;
    case SDLK_RIGHT:
      return ShowControl::seek_forward;
    case SDLK_j:
      return ShowControl::seek_back_far;
    case SDLK_l:
      return ShowControl::seek_forward_far;
    case SDLK_UP:
      return ShowControl::volume_up;
    case SDLK_DOWN:
      return ShowControl::volume_down;
    default:
      return std::nullopt;
  }
}

// Home, M and the digits, 0 the start and 1 to 9 the tenths of the show.
std::optional<ShowControl> position_key(SDL_Keycode key) {
  if (key == SDLK_HOME || key == SDLK_0 || key == SDLK_KP_0) return ShowControl::seek_start;
  if (key == SDLK_m) return ShowControl::mute;
  int digit = 0;
  if (key >= SDLK_1 && key <= SDLK_9) digit = static_cast<int>(key - SDLK_1) + 1;
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) digit = static_cast<int>(key - SDLK_KP_1) + 1;
  if (digit == 0) return std::nullopt;
  return static_cast<ShowControl>(static_cast<int>(ShowControl::seek_10_percent) + digit - 1);
}

bool is_fullscreen_toggle(const SDL_KeyboardEvent& key) {
  if (key.keysym.sym == SDLK_F11) return true;
  const bool enter = key.keysym.sym == SDLK_RETURN || key.keysym.sym == SDLK_KP_ENTER;
  return enter && (key.keysym.mod & KMOD_ALT) != 0;
}

// A window with its surface, shown or (extra_flags) hidden.
std::unique_ptr<SdlWindow> make_window(const WindowSettings& settings, Uint32 extra_flags,
                                       std::string& error) {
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
  auto w = std::make_unique<SdlWindow>();
  w->square_pixels = settings.square_pixels;
  w->integer_scale = settings.integer_scale;
  w->crt = settings.crt;
  w->figures = settings.figures;
  w->preview = settings.preview;
  w->window.reset(SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, shown_width * scale,
                                   shown_height * scale, flags));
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

void prepare_window(WindowPtr& current, WindowPtr& prepared, const WindowSettings& settings) {
  if (current || prepared) return;
  std::string error;
  prepared = make_window(settings, SDL_WINDOW_HIDDEN, error);
  // A first draw, unseen, so that the surface's first-time work (shared
  // memory, the scaler's tables) is done by now too.
  if (prepared) draw(*prepared);
}

bool open_window(WindowPtr& current, WindowPtr& prepared, const WindowSettings& settings,
                 std::string& error) {
  if (current) return true;
  std::unique_ptr<SdlWindow> w = std::move(prepared);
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

void close_window(WindowPtr& current, WindowPtr& prepared) {
  if (!current && !prepared) return;
  current.reset();
  prepared.reset();
  sdl_stop(SDL_INIT_VIDEO);
}

void present_window(WindowPtr& current, const ShownFrame& frame) {
  if (!current) return;
  SdlWindow& w = *current;
  // A frame the window already shows costs nothing: still pictures are most of the show.
  const bool same = w.shown && frame.number == w.shown_number;
  w.shown = &frame.frame;
  w.shown_number = frame.number;
  const bool overlay_changed = update_overlay(w);
  const bool timeline_changed = update_timeline(w);
  if (same && !w.stale && !overlay_changed && !timeline_changed) return;
  draw(w);
}

void set_window_fullscreen(WindowPtr& current, bool fullscreen) {
  if (!current) return;
  SDL_SetWindowFullscreen(current->window.get(), fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
  current->stale = true;
  draw(*current);
}

bool window_is_fullscreen(const WindowPtr& current) {
  return current && (SDL_GetWindowFlags(current->window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void toggle_window_overlay(WindowPtr& current) {
  if (!current) return;
  current->overlay.toggle();
  update_overlay(*current);
  draw(*current);
}

// The key's control, if it stands for one (a repeat only of a player's key).
std::optional<ShowControl> key_control(const SDL_KeyboardEvent& key) {
  if ((key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0) {
    if (const auto control = player_key(key.keysym.sym)) return control;
    if (key.repeat != 0) return std::nullopt;
    if (const auto control = position_key(key.keysym.sym)) return control;
  }
  if (key.repeat != 0) return std::nullopt;
  if (key.keysym.sym == SDLK_ESCAPE) return ShowControl::break_show;
  if (key.keysym.sym == SDLK_SPACE || key.keysym.sym == SDLK_PAUSE) return ShowControl::pause;
  if (is_fullscreen_toggle(key)) return ShowControl::fullscreen;
  if (key.keysym.sym == SDLK_F1) return ShowControl::overlay;
  if (key.keysym.sym == SDLK_F12) return ShowControl::screenshot;
  return std::nullopt;
}

void pump_window_events(WindowPtr& current, const ShowControls& controls) {
  if (!current) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) controls(ShowControl::break_show);
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
      controls(ShowControl::break_show);
    }
    // A new size or an uncovered window is drawn again at once, bars included.
    if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                          event.window.event == SDL_WINDOWEVENT_EXPOSED)) {
      current->stale = true;
      draw(*current);
    }
    if (event.type == SDL_MOUSEMOTION) {
      current->pointer_x = event.motion.x;
      current->pointer_y = event.motion.y;
      show_timeline_for_a_while(*current);
    }
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT && current->figures) {
      show_timeline_for_a_while(*current);
      const PictureArea& a = current->scaler.area();
      const TimelineLayout l = Timeline::layout(a.x, a.y, a.width, a.height);
      const auto moment =
          Timeline::moment_at(l, event.button.x, event.button.y, current->figures().show_length);
      if (moment) controls(ShowRequest(ShowControl::seek_to, *moment));
    }
    if (event.type != SDL_KEYDOWN) continue;
    if (const std::optional<ShowControl> control = key_control(event.key)) controls(*control);
  }
  if (update_timeline(*current)) {
    current->stale = true;
    draw(*current);
  } else if (current->vsync && current->stale) {
    draw(*current);
  }
}

}  // namespace

WindowDisplay::WindowDisplay(WindowSettings settings) : settings_(std::move(settings)) {}
WindowDisplay::~WindowDisplay() { close(); }
void WindowDisplay::prepare() { prepare_window(current_, prepared_, settings_); }
bool WindowDisplay::show(std::string& error) { return open_window(current_, prepared_, settings_, error); }
bool WindowDisplay::shows_pictures() const { return current_ != nullptr; }
void WindowDisplay::present(const ShownFrame& frame) { present_window(current_, frame); }
void WindowDisplay::pump_events(const ShowControls& controls) { pump_window_events(current_, controls); }
void WindowDisplay::toggle_fullscreen() { set_window_fullscreen(current_, !window_is_fullscreen(current_)); }
void WindowDisplay::toggle_overlay() { toggle_window_overlay(current_); }
void WindowDisplay::close() { close_window(current_, prepared_); }
// A present in step with the refresh is seen at the display's next one: half
// a refresh later on average. The surface is shown at once.
std::chrono::nanoseconds WindowDisplay::picture_delay() const {
  if (!current_ || !current_->vsync) return {};
  return std::chrono::duration_cast<std::chrono::nanoseconds>(current_->vsync->refresh()) / 2;
}
void WindowDisplay::show_notice(const std::string& text) {
  if (!current_) return;
  current_->notice = text;
  show_timeline_for_a_while(*current_);
}
void WindowDisplay::show_paused(bool paused) {
  if (current_) SDL_SetWindowTitle(current_->window.get(), paused ? paused_title : title);
}
