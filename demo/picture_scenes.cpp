/*
 * Plays the four picture scenes through one shared routine: it loads a picture, applies its
 * palette and draws frames until the music reaches the scene's end order. The scenes differ only
 * in picture, buffers, shake range, wait and end order. Source keeps the picture for the whole
 * scene, while target is scratch that each frame leaves cleared.
 */
#include "demo/picture_scenes.h"

#include <string_view>

#include "demo/random.h"
#include "demo/scene_loop.h"
#include "gfx/blit.h"
#include "gfx/graphics_state.h"
#include "gfx/palette.h"
#include "gfx/pcx.h"
#include "gfx/screen.h"
#include "platform/machine/show.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"

namespace {

void picture_scene(int scene, std::string_view picture, WorkBuffer& source, WorkBuffer& target,
                   uint16_t offset_range, uint32_t wait_ms, uint16_t end_order) {
  show_scene_begins(scene);
  load_pcx(picture, source, false);
  apply_palette();
  run_scene_until(end_order, [&] { picture_frame(source, target, offset_range, wait_ms); });
}

}  // namespace

void picture_frame(const WorkBuffer& source, WorkBuffer& target, uint16_t offset_range, uint32_t wait_ms) {
  uint16_t dx = 0;
  uint16_t dy = 0;
  // random_below(0) would return 0 but still advance the shared generator, so the test keeps still
  // pictures from changing later draws.
  if (offset_range != 0) {
    dx = random_below(offset_range);
    dy = random_below(offset_range);
  }
  blit_transparent(source, target, dx, dy, 0, 0, screen_width, screen_height);
  copy_buffer(target, vga_screen);
  // What the wait below shows is this frame.
  frame_on_screen();
  // The blit skips colour 0, so without this clear the last frame would show through wherever the
  // shifted picture is transparent.
  fill_buffer(target, 0);
  if (wait_ms != 0) delay_ms(wait_ms);
}

void still_picture_scene() { picture_scene(1, "bontuu.pcx", buffer3(), buffer4(), 0, 0, 2); }

void shaking_picture_scene() { picture_scene(4, "onan.pcx", buffer1(), buffer2(), 20, 100, 8); }

void credits_scene() { picture_scene(6, "kredex.pcx", buffer1(), buffer2(), 2, 0, 11); }

void greetings_scene() { picture_scene(7, "grit.pcx", buffer1(), buffer2(), 2, 0, 12); }
