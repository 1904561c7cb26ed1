#pragma once

#include <cstdint>

#include "sound/engine.h"

// The channels the module uses: the entries at offsets 82 to 113 that are not FFh.
uint16_t count_channels(const ModuleHeader& header);
