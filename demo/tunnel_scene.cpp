#include "demo/tunnel_scene.h"

#include <array>

#include "demo/random.h"
#include "demo/scene_loop.h"
#include "demo/turned_copy.h"
#include "gfx/blit.h"
#include "gfx/graphics_state.h"
#include "gfx/palette.h"
#include "gfx/pcx.h"
#include "gfx/screen.h"
#include "platform/machine/show.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"

namespace {
constexpr uint16_t overlay_size = 100;
constexpr uint16_t end_order = 4;

uint16_t clock_low_word() { return static_cast<uint16_t>(tick_counter.load(std::memory_order_relaxed)); }

// Pixels whose texel indices are formed together, so the compiler can vectorise them.
constexpr int chunk = 320;
}  // namespace

void draw_tunnel_at(const WorkBuffer& depth, const WorkBuffer& angle, const WorkBuffer& texture,
                    WorkBuffer& frame, uint16_t t) {
  if (&frame == &depth || &frame == &angle || &frame == &texture) {
    draw_tunnel(depth, angle, texture, frame, [t] { return t; });
    return;
  }
  const uint8_t* depths = depth.bytes.data();
  const uint8_t* angles = angle.bytes.data();
  const uint8_t* texels = texture.bytes.data();
  uint8_t* out = frame.bytes.data();
  std::array<uint16_t, chunk> index{};
  for (int p = 0; p < picture_bytes / 2; p += chunk) {
    for (int k = 0; k < chunk; ++k)
      index[k] = static_cast<uint16_t>((angles[p + k] << 8 | depths[p + k]) + t);
    gather_with_turn(texels, index.data(), chunk, out + p, out + picture_bytes - p);
  }
}

void tunnel_frame() {
  // The counter only moves on, so an unchanged count after the drawing means
  // that every pixel's own reading would have been t. Otherwise a tick fell
  // in mid-frame: draw again, reading the clock for every pixel.
  const uint32_t before = tick_counter.load(std::memory_order_relaxed);
  draw_tunnel_at(buffer1(), buffer2(), buffer3(), buffer5(), static_cast<uint16_t>(before));
  if (tick_counter.load(std::memory_order_relaxed) != before) {
    draw_tunnel(buffer1(), buffer2(), buffer3(), buffer5(), clock_low_word);
  }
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
