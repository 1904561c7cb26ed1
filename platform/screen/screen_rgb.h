#pragma once

#include <array>
#include <cstdint>

#include "gfx/work_buffer.h"
#include "platform/screen/dac.h"

// The DAC's 256 colours as opaque 32-bit ARGB, each component widened to 8 bits.
using ArgbPalette = std::array<uint32_t, 256>;
ArgbPalette argb_palette(const DacTable& dac);

// The screen's 320 x 200 pixels through the palette, into rows pitch bytes apart.
void screen_to_argb(const WorkBuffer& screen, const ArgbPalette& palette, void* pixels, int pitch);
