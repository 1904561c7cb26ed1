#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A PC screen font (PSF version 1 or 2), as the Linux console's fonts are.
struct PsfFont {
  int width = 0;
  int height = 0;
  int bytes_per_row = 0;
  // Each glyph's rows, bytes_per_row bytes a row, the leftmost pixel the top bit.
  std::vector<std::vector<uint8_t>> glyphs;
  // The glyph of each code point the font's Unicode table lists.
  std::map<char32_t, int> glyph_of;

  // The glyph of a code point: through the table where there is one, else by
  // position; -1 where the font has none.
  int glyph_for(char32_t c) const;
};

// False with the cause in error for what is not a whole PSF file.
bool parse_psf(const std::vector<uint8_t>& bytes, PsfFont& font, std::string& error);
