/*
 * Draws text into coverage masks with FreeType and reads the text files that supply the lines.
 * Measuring and drawing share one glyph walk, lay_out, which decodes UTF-8, applies kerning and
 * moves the pen in 1/64 pixel units. Failures to open a font or a text file are thrown as runtime
 * errors.
 */
#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <stdexcept>

// Owns the FreeType handles and releases the face before the library it came from. The null checks
// matter when the Font constructor throws halfway, with one or both handles not yet set.
struct Font::Library {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Library() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    // Strips the length marker from the lead byte; each following byte adds six bits. C3 A9 gives
    // 3, then 3 * 64 + 41 = E9h.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    // The bound on i + k ends a sequence cut off by the end of the string.
    for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out.push_back(cp);
    i += 1 + extra;
  }
  return out;
}

}  // namespace

Font::Font(const std::filesystem::path& file, int pixel_size) : lib_(std::make_unique<Library>()) {
  if (FT_Init_FreeType(&lib_->library) != 0) throw std::runtime_error("FreeType does not start");
  if (FT_New_Face(lib_->library, file.c_str(), 0, &lib_->face) != 0)
    throw std::runtime_error("cannot open font " + file.string());
  // A width of 0 tells FreeType to use the height for both.
  FT_Set_Pixel_Sizes(lib_->face, 0, static_cast<FT_UInt>(pixel_size));
}

// Defined here because destroying lib_ needs the complete Library type.
Font::~Font() = default;

int Font::ascent() const { return static_cast<int>(lib_->face->size->metrics.ascender >> 6); }
// FreeType gives the descender as a negative number below the baseline; the sign is turned so that
// callers can add it to the ascent.
int Font::descent() const { return static_cast<int>(-lib_->face->size->metrics.descender >> 6); }

namespace {

// Walks the glyphs of a line from pen (26.6 fixed point) with kerning, loads
// each with flags and hands it to on_glyph with the pen at its origin; returns
// the pen after the last advance. A glyph that fails to load is skipped.
template <typename OnGlyph>
long lay_out(FT_Face face, std::string_view utf8, long pen, FT_Int32 flags, OnGlyph on_glyph) {
  FT_UInt previous = 0;
  for (char32_t cp : decode_utf8(utf8)) {
    const FT_UInt glyph = FT_Get_Char_Index(face, cp);
    // Glyph 0 stands for a missing character, so no kerning is looked up on either side of it.
    if (previous && glyph) {
      FT_Vector kern;
      FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
      pen += kern.x;
    }
    previous = glyph;
    if (FT_Load_Glyph(face, glyph, flags) != 0) continue;
    on_glyph(pen, face->glyph);
    pen += face->glyph->advance.x;
  }
  return pen;
}

}  // namespace

int Font::measure(std::string_view utf8) const {
  return static_cast<int>(lay_out(lib_->face, utf8, 0, FT_LOAD_DEFAULT, [](long, FT_GlyphSlot) {}) >> 6);
}

void Font::draw(art::Mask& mask, std::string_view utf8, int x, int baseline) const {
  lay_out(lib_->face, utf8, static_cast<long>(x) << 6, FT_LOAD_RENDER, [&](long pen, FT_GlyphSlot slot) {
    const FT_Bitmap& bitmap = slot->bitmap;
    const int left = static_cast<int>(pen >> 6) + slot->bitmap_left;
    // bitmap_top counts upwards from the baseline while mask rows count downwards, hence the
    // subtraction.
    const int top = baseline - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row)
      for (unsigned col = 0; col < bitmap.width; ++col) {
        const int px = left + static_cast<int>(col), py = top + static_cast<int>(row);
        if (px < 0 || py < 0 || px >= mask.w || py >= mask.h) continue;
        const float v = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
        float& dst = mask.at(px, py);
        // Combines coverage so that overlapping glyphs never exceed 1: 0.5 over 0.5 gives 0.75.
        dst = dst + v - dst * v;
      }
  });
}

void Font::draw_centred(art::Mask& mask, std::string_view utf8, int centre_x, int baseline) const {
  draw(mask, utf8, centre_x - measure(utf8) / 2, baseline);
}

std::vector<TextLine> read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<TextLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Drops the carriage return of CRLF files, so that their blank lines still count as gaps.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty())
      lines.push_back({TextLine::Kind::gap, ""});
    else if (line.rfind("= ", 0) == 0)
      lines.push_back({TextLine::Kind::heading, line.substr(2)});
    else
      lines.push_back({TextLine::Kind::body, line});
  }
  return lines;
}
