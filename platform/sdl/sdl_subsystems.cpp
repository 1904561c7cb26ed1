#include "platform/sdl/sdl_subsystems.h"

#include <SDL.h>

namespace {
bool started = false;
}

bool sdl_start(uint32_t subsystem) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(subsystem) != 0) return false;
  started = true;
  return true;
}

void sdl_stop(uint32_t subsystem) {
  if (started) SDL_QuitSubSystem(subsystem);
}

void sdl_stop_all() {
  if (!started) return;
  SDL_Quit();
  started = false;
}
