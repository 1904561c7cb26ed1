// Turns a console font (PSF, gzipped or not) into the overlay's glyph table:
//   make_font FONT.psf.gz OUTPUT.cpp
// The table holds the printable ASCII characters, 8 x 16 pixels each.

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "psf.h"

namespace {

// A font of any other size is refused. At 8 pixels a row is a single byte, which lets main take
// one byte of the glyph for each row.
constexpr int width = 8;
constexpr int height = 16;

// gzread hands over a file that is not gzipped unchanged, so both kinds take this path. It returns
// 0 at the end and a negative number on an error, which makes the result false.
bool read_gzip(const char* path, std::vector<uint8_t>& bytes) {
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) return false;
  uint8_t chunk[16384];
  int got = 0;
  while ((got = gzread(file, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool whole = got == 0;
  gzclose(file);
  return whole;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_font FONT.psf[.gz] OUTPUT.cpp\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!read_gzip(argv[1], bytes)) {
    std::fprintf(stderr, "make_font: cannot read %s\n", argv[1]);
    return 1;
  }
  PsfFont font;
  std::string error;
  if (!parse_psf(bytes, font, error)) {
    std::fprintf(stderr, "make_font: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (font.width != width || font.height != height) {
    std::fprintf(stderr, "make_font: %s has %d x %d glyphs, not %d x %d\n", argv[1], font.width, font.height,
                 width, height);
    return 1;
  }
  std::string text = "// Made by tools/font/make_font from " + std::string(argv[1]) +
                     ".\n\n#include \"platform/screen/window/overlay_font.h\"\n\n"
                     "const std::array<OverlayGlyph, overlay_glyph_count> overlay_glyphs = {{\n";
  // Runs from space to '~', 95 characters, so character c lands at index c - 0x20.
  for (char32_t c = 0x20; c < 0x7F; ++c) {
    const int g = font.glyph_for(c);
    // A missing glyph ends the run before the output file is opened, so an existing table is not
    // replaced by a partial one.
    if (g < 0) {
      std::fprintf(stderr, "make_font: %s has no glyph for '%c'\n", argv[1], static_cast<char>(c));
      return 1;
    }
    text += "    {{";
    for (int row = 0; row < height; ++row) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", font.glyphs[static_cast<size_t>(g)][static_cast<size_t>(row)]);
      text += hex;
      if (row + 1 < height) text += ", ";
    }
    // A backslash at the end of a // comment would join the next line to it and swallow the
    // following glyph, hence the word instead.
    text += c == '\\' ? "}},  // backslash\n" : "}},  // " + std::string(1, static_cast<char>(c)) + "\n";
  }
  text += "}};\n";
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  // Also catches a file that could not be opened, because the stream keeps its failed state.
  if (!out.flush()) {
    std::fprintf(stderr, "make_font: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
