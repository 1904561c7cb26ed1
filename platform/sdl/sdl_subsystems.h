#pragma once

#include <cstdint>

// SDL is started lazily, one subsystem at a time, so a headless run never
// touches it. SDL's own signal handlers stay off: the machine handles
// SIGINT and SIGTERM itself.
bool sdl_start(uint32_t subsystem);
void sdl_stop(uint32_t subsystem);
// Ends SDL as a whole if any subsystem was started.
void sdl_stop_all();
