#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "module.h"

namespace music {

// The voices the score can name. Each is computed here from sines and a fixed-seed noise
// source, so the same name always gives the same sample.
std::vector<std::string> voice_names();

// Throws std::invalid_argument for a name that voice_names() does not list.
Instrument synthesize_voice(std::string_view voice);

}  // namespace music
