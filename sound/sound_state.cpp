/*
 * Holds the one SoundState, built at the first call; a reset assigns over it, so references stay
 * valid.
 */
#include "sound/sound_state.h"

SoundState& sound_state() {
  static SoundState state;
  return state;
}

void reset_sound_state() { sound_state() = SoundState{}; }
