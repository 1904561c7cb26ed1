#pragma once

#include <array>
#include <cstdint>

// The overlay's font: the printable ASCII characters of an 8 x 16 console
// font, made into a table at build time (tools/font/make_font).
constexpr int glyph_width = 8;
constexpr int glyph_height = 16;
// A row a byte, the leftmost pixel the top bit.
using OverlayGlyph = std::array<uint8_t, glyph_height>;
// ' ' to '~'.
constexpr int overlay_glyph_count = 95;
extern const std::array<OverlayGlyph, overlay_glyph_count> overlay_glyphs;

// The glyph of a character; '?' for one outside the table.
const OverlayGlyph& overlay_glyph(char c);
