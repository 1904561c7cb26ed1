#pragma once

#include <stdexcept>
#include <string>

#include "module.h"

namespace music {

// A score error, with the line it was found on.
struct ScoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the text score (format described at the top of assets/music/demo.score) and arranges it
// into a module: one pattern per order entry, with echoes and key-off gates applied over the
// whole song, and the instruments synthesized.
Module arrange_score(const std::string& text);

}  // namespace music
