/*
 * Draws a tunnel from the depth and angle tables already in buffer1 and buffer2, which must be in
 * place beforehand; only the texture is loaded here.
 */
#include "demo/sway_scene.h"

#include "demo/demo_state.h"
#include "demo/scene_loop.h"
#include "demo/turned_lookup.h"
#include "gfx/graphics_state.h"
#include "gfx/palette.h"
#include "gfx/pcx.h"
#include "platform/machine/show.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"

namespace {
constexpr uint16_t end_order = 6;
}

void sway_frame() {
  DemoState& demo = demo_state();
  const auto t = static_cast<int32_t>(tick_counter.load(std::memory_order_relaxed));
  demo.wave_accumulator = wrapping_add(demo.wave_accumulator, sine_sample(t, 3.0, 10.0));
  // Doubled below, a step is 10 texels even across the byte's wrap: 255 goes to 4, so 254 goes to
  // 8.
  demo.depth_step = static_cast<uint8_t>(demo.depth_step + 5);
  const auto a = static_cast<uint8_t>(demo.wave_accumulator);
  // The angle picks the texel row, turned by the sway; the depth the column, moved along.
  draw_turned_lookup(buffer2(), static_cast<uint8_t>(5 * a), buffer1(),
                     static_cast<uint8_t>(2 * demo.depth_step), buffer3(), vga_screen);
}

void swaying_tunnel_scene() {
  show_scene_begins(3);
  demo_state().wave_accumulator = 0;
  load_pcx("rgblght1.pcx", buffer3(), false);
  apply_palette();
  // Reset after the load, so that loading time does not shift the sine's phase.
  reset_tick_counter();
  run_scene_until(end_order, sway_frame);
}
