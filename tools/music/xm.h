#pragma once

#include <cstdint>
#include <vector>

#include "module.h"

namespace music {

// FastTracker 2 extended module, version 1.04, linear frequencies, 16-bit delta-coded samples.
std::vector<uint8_t> write_xm(const Module& module);

}  // namespace music
