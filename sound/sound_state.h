#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files/files.h"
#include "sound/engine.h"
#include "sound/music.h"

// The Sound subsystem's program-wide variables, in one place.
struct SoundState {
  std::string driver_file;
  uint16_t base_port = 0;
  uint8_t irq = 0;
  uint8_t dma_channel = 0;
  uint16_t mixing_rate = 0;
  uint16_t buffer_size = 0;
  uint16_t use_ems = 0;
  std::optional<DataFile> module_file;
  ModuleHeader module_header{};
  uint16_t channel_count = 0;
  // The order the scene now running ends at, and when it began, in seconds
  // of music heard.
  uint16_t end_order = 0;
  double scene_began_at = 0;
  // The seconds one pass of the music spends in the end order (0: never;
  // negative: not known).
  double end_order_seconds = 0;
  PassLooks looks;
};

SoundState& sound_state();
void reset_sound_state();
