/*
 * Loads a texture and two lookup planes once, over any tunnel tables in buffer1 and buffer2, then
 * leaves each frame to change only the offset added to both planes.
 */
#include "demo/sky_scene.h"

#include <optional>

#include "demo/demo_state.h"
#include "demo/scene_loop.h"
#include "demo/turned_lookup.h"
#include "gfx/graphics_state.h"
#include "gfx/palette.h"
#include "gfx/pcx.h"
#include "platform/files/files.h"
#include "platform/machine/show.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"

namespace {
constexpr uint16_t end_order = 10;
}

void load_sky_planes() {
  int error_code = 0;
  std::optional<DataFile> file = DataFile::open("porno.kul", error_code);
  if (!file) return;
  file->read(buffer2().bytes.data(), picture_bytes);
  file->read(buffer1().bytes.data(), picture_bytes);
  file->close();
}

void sky_frame() {
  DemoState& demo = demo_state();
  const auto t = static_cast<int32_t>(tick_counter.load(std::memory_order_relaxed));
  // The sum moves in steps of -17 to 17, so the sine sets the drift's speed, not its position; a
  // sum of -1 becomes offset 255, one texel back modulo 256.
  demo.wave_accumulator = wrapping_add(demo.wave_accumulator, sine_sample(t, 2.0, 17.0));
  const auto a = static_cast<uint8_t>(demo.wave_accumulator);
  draw_turned_lookup(buffer2(), a, buffer1(), a, buffer3(), vga_screen);
}

void sky_scene() {
  show_scene_begins(5);
  load_pcx("sky.pcx", buffer3(), false);
  apply_palette();
  load_sky_planes();
  run_scene_until(end_order, sky_frame);
}
