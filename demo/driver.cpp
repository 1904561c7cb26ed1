#include "demo/driver.h"

#include <array>

#include "demo/demo_state.h"
#include "demo/picture_scenes.h"
#include "demo/scene_loop.h"
#include "demo/sky_scene.h"
#include "demo/sway_scene.h"
#include "demo/tunnel_scene.h"
#include "demo/tunnel_tables.h"
#include "gfx/graphics_state.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "platform/exit/exit.h"
#include "platform/machine/show.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"
#include "sound/engine.h"
#include "sound/music.h"
#include "sound/setup.h"
#include "sound/sound_state.h"

namespace {

// The last scene ends as the music first comes to its end order, and the
// fade of 51 retraces follows: the show's length, for those who seek in it.
constexpr uint16_t last_end_order = 12;
// The orders scenes 1 to 6 end at: the next scene begins as the music first comes to each.
constexpr std::array<uint16_t, 6> end_orders = {2, 4, 6, 8, 10, 11};
constexpr double fade_seconds = 51 * 14'368'000'000.0 / 1007 / 1e9;

void start_up() {
  start_fast_timer();
  sound_setup();
  allocate_buffer1();
  allocate_buffer2();
  allocate_buffer3();
  allocate_buffer4();
  allocate_buffer5();
  set_video_mode(0x13);
  compute_tunnel_tables();
  load_music(music_file);
  if (const double last = engine_order_first_seconds(last_end_order); last >= 0) {
    set_progress_total(last + fade_seconds);
  }
  expect_scene_start(1, 0);
  for (size_t k = 0; k < end_orders.size(); ++k) {
    const double start = engine_order_first_seconds(end_orders[k]);
    if (start >= 0) expect_scene_start(static_cast<int>(k) + 2, start);
  }
  set_order_probe([]() -> int { return playing_order(); });
  set_heard_probe([]() -> HeardPosition {
    const MusicPosition heard = engine_music_heard();
    return {heard.order, heard.row};
  });
}

void show() {
  still_picture_scene();
  fill_buffer(vga_screen, 0);
  reset_tick_counter();

  tunnel_scene();
  fill_buffer(vga_screen, 0);

  swaying_tunnel_scene();
  fill_buffer(vga_screen, 0);
  // The later picture scenes reuse buffers 1 and 2, one as source and the other as target, so the
  // target must start empty.
  fill_buffer(buffer1(), 0);
  fill_buffer(buffer2(), 0);
  fill_buffer(buffer3(), 0);
  fill_buffer(buffer4(), 0);

  shaking_picture_scene();
  fill_buffer(vga_screen, 0);

  sky_scene();
  credits_scene();
  greetings_scene();
}

[[noreturn]] void ending() {
  show_scene_begins(0);
  // The fade runs before the music is stopped, and text mode 0x03 returns only once the sound is
  // released.
  fade_out();
  stop_music();
  release_sound();
  set_video_mode(0x03);
  exit_program(0);
}

}  // namespace

void demo_main() {
  start_up();
  show();
  ending();
}

void reset_show_state() {
  reset_demo_state();
  reset_graphics_state();
  reset_sound_state();
  restart_engine();
}
