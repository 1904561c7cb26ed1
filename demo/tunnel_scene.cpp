#include "demo/tunnel_scene.h"

#include "demo/random.h"
#include "demo/scene_loop.h"
#include "gfx/blit.h"
#include "gfx/graphics_state.h"
#include "gfx/palette.h"
#include "gfx/pcx.h"
#include "gfx/screen.h"
#include "platform/clock.h"
#include "platform/recording.h"
#include "platform/vga.h"

namespace {
constexpr uint16_t overlay_size = 100;
constexpr uint16_t end_order = 4;

uint16_t clock_low_word() { return static_cast<uint16_t>(tick_counter.load(std::memory_order_relaxed)); }
}  // namespace

void tunnel_frame() {
  draw_tunnel(buffer1(), buffer2(), buffer3(), buffer5(), clock_low_word);
  const auto dx = static_cast<uint16_t>(100 + random_below(30));
  const auto dy = static_cast<uint16_t>(50 + random_below(30));
  blit_transparent(buffer4(), buffer5(), dx, dy, 0, 0, overlay_size, overlay_size);
  wait_retrace();
  copy_buffer(buffer5(), vga_screen);
  fill_buffer(buffer5(), 0);
}

void tunnel_scene() {
  show_scene_begins(2);
  load_pcx("tunna.pcx", buffer3(), false);
  apply_palette();
  // The overlay is shown through the texture's palette: its own is loaded but not applied.
  load_pcx("bounty.pcx", buffer4(), false);
  run_scene_until(end_order, tunnel_frame);
}
