#include "platform/sdl/sdl_subsystems.h"

#include <SDL.h>

bool sdl_start(uint32_t subsystem) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(subsystem) == 0;
}

void sdl_stop(uint32_t subsystem) {
  if (SDL_WasInit(subsystem) != 0) SDL_QuitSubSystem(subsystem);
}

// SDL itself says what it has started: a headless run never touches it.
void sdl_stop_all() {
  if (SDL_WasInit(0) != 0) SDL_Quit();
}
