/*
 * Reads both versions of the PSF format into a PsfFont. parse_psf tells the version by its magic
 * number, checks the header, copies the glyph bitmaps and then, if the header announces one, reads
 * the Unicode table that follows them. The table readers take their number of entries from the
 * glyphs already stored, so the glyphs must come first. Each step that fails sets error and
 * returns false, and the font may then be partly filled.
 */
#include "psf.h"

namespace {

// The caller makes sure that four bytes are there. Widening before the shift keeps a high top byte
// out of the sign bit of an int.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

bool read_glyphs(const std::vector<uint8_t>& b, size_t at, size_t count, size_t size, PsfFont& font,
                 std::string& error) {
  // The first test keeps the subtraction from wrapping, and dividing avoids an overflow in count *
  // size. size must not be 0, which both callers check. With 300 bytes, at 4 and size 2, there is
  // room for 148 glyphs, so 256 are refused.
  if (at > b.size() || (b.size() - at) / size < count) {
    error = "the glyphs run past the end of the file";
    return false;
  }
  for (size_t g = 0; g < count; ++g) {
    const auto first = b.begin() + static_cast<std::ptrdiff_t>(at + g * size);
    font.glyphs.emplace_back(first, first + static_cast<std::ptrdiff_t>(size));
  }
  return true;
}

// Version 1's table: for each glyph 16-bit code points up to FFFF; FFFE
// starts a sequence of several code points, which stands for no one character.
bool read_table1(const std::vector<uint8_t>& b, size_t at, PsfFont& font, std::string& error) {
  for (size_t g = 0; g < font.glyphs.size(); ++g) {
    bool in_sequence = false;
    while (true) {
      if (at + 2 > b.size()) {
        error = "the Unicode table is cut short";
        return false;
      }
      const uint16_t c = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
      at += 2;
      if (c == 0xFFFF) break;
      // Stays set until the glyph's FFFF, so only code points ahead of the first sequence are
      // mapped.
      if (c == 0xFFFE) in_sequence = true;
      // emplace keeps an existing entry: a code point listed twice stays with its first glyph.
      if (!in_sequence) font.glyph_of.emplace(c, static_cast<int>(g));
    }
  }
  return true;
}

// Version 2's table: the same in UTF-8, FE starting a sequence, FF ending the glyph's entry.
bool read_table2(const std::vector<uint8_t>& b, size_t at, PsfFont& font, std::string& error) {
  for (size_t g = 0; g < font.glyphs.size(); ++g) {
    bool in_sequence = false;
    while (true) {
      if (at >= b.size()) {
        error = "the Unicode table is cut short";
        return false;
      }
      const uint8_t lead = b[at];
      if (lead == 0xFF) {
        ++at;
        break;
      }
      if (lead == 0xFE) {
        in_sequence = true;
        ++at;
        continue;
      }
      // 0 marks a byte from 80 to BF, which can only continue a character, not start one.
      const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
      if (length == 0 || at + static_cast<size_t>(length) > b.size()) {
        error = "the Unicode table holds a broken UTF-8 sequence";
        return false;
      }
      // The mask keeps the lead byte's payload bits, and each further byte adds six. E2 82 AC has
      // length 3: E2 & 0F gives 2, then 82 and AC bring it to 20AC.
      char32_t c = length == 1 ? lead : lead & (0x7F >> length);
      for (int k = 1; k < length; ++k) c = c << 6 | (b[at + static_cast<size_t>(k)] & 0x3F);
      at += static_cast<size_t>(length);
      if (!in_sequence) font.glyph_of.emplace(c, static_cast<int>(g));
    }
  }
  return true;
}

}  // namespace

int PsfFont::glyph_for(char32_t c) const {
  if (!glyph_of.empty()) {
    const auto found = glyph_of.find(c);
    return found == glyph_of.end() ? -1 : found->second;
  }
  return c < glyphs.size() ? static_cast<int>(c) : -1;
}

bool parse_psf(const std::vector<uint8_t>& b, PsfFont& font, std::string& error) {
  font = PsfFont{};
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    const uint8_t mode = b[2];
    font.width = 8;
    font.height = b[3];
    font.bytes_per_row = 1;
    const size_t count = (mode & 0x01) != 0 ? 512 : 256;
    if (font.height == 0) {
      error = "a glyph height of 0";
      return false;
    }
    if (!read_glyphs(b, 4, count, font.height, font, error)) return false;
    const bool has_table = (mode & 0x06) != 0;
    return !has_table || read_table1(b, 4 + count * font.height, font, error);
  }
  if (b.size() >= 32 && le32(b, 0) == 0x864AB572) {
    const uint32_t header = le32(b, 8), flags = le32(b, 12), count = le32(b, 16), size = le32(b, 20);
    font.height = static_cast<int>(le32(b, 24));
    font.width = static_cast<int>(le32(b, 28));
    // A header value of 2^31 or more turns negative in the cast and is caught by the lower bound.
    if (font.width <= 0 || font.height <= 0 || font.width > 64 || font.height > 64) {
      error = "a glyph size out of range";
      return false;
    }
    // Rows are padded to whole bytes: 10 pixels take 2.
    font.bytes_per_row = (font.width + 7) / 8;
    if (size != static_cast<uint32_t>(font.bytes_per_row * font.height) || count == 0 || count > 65536) {
      error = "a glyph count or size that does not fit the header";
      return false;
    }
    // The glyphs start where the header says it ends, which need not be at byte 32.
    if (!read_glyphs(b, header, count, size, font, error)) return false;
    return (flags & 1) == 0 || read_table2(b, header + size_t{count} * size, font, error);
  }
  error = "not a PSF font";
  return false;
}
