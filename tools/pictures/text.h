#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "art.h"

// Antialiased text through FreeType, rendered into coverage masks.
class Font {
 public:
  Font(const std::filesystem::path& file, int pixel_size);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The advance width of the line in pixels.
  int measure(std::string_view utf8) const;
  // Draws the line with its left end at x and its baseline at y, adding coverage.
  void draw(art::Mask& mask, std::string_view utf8, int x, int baseline) const;
  void draw_centred(art::Mask& mask, std::string_view utf8, int centre_x, int baseline) const;
  int ascent() const;
  int descent() const;

 private:
  struct Library;
  std::unique_ptr<Library> lib_;
};

// A text of the pictures: one line each; "= " opens a heading, an empty line is a gap.
struct TextLine {
  enum class Kind { heading, body, gap } kind;
  std::string text;
};
std::vector<TextLine> read_text(const std::filesystem::path& file);
