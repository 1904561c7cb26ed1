/*
 * Decodes a whole PNG file into memory: size, format, palette and pixel bytes. read_png opens the
 * file and hands it to read_png_into. A failure in either marks the test as failed without
 * stopping it, and the caller then gets a Png that is empty or only partly filled.
 */
#pragma once

// A PNG file read whole with libpng, for tests that check what a capture wrote.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <vector>

struct Png {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  std::vector<png_color> palette;
  std::vector<uint8_t> pixels;
  // Entries point into pixels, so a copy of the struct would still point at the original's bytes;
  // a move keeps them good.
  std::vector<png_bytep> rows;
};

// The reading frame holds only trivially destructible locals (libpng longjmps).
inline bool read_png_into(FILE* file, Png* png_out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_out->width = png_get_image_width(png, info);
  png_out->height = png_get_image_height(png, info);
  png_out->bit_depth = png_get_bit_depth(png, info);
  png_out->color_type = png_get_color_type(png, info);
  png_colorp palette = nullptr;
  int entries = 0;
  // An image without a palette leaves the null pointer and the 0 as they are, and palette becomes
  // empty.
  png_get_PLTE(png, info, &palette, &entries);
  png_out->palette.assign(palette, palette + entries);
  png_out->pixels.resize(size_t{png_out->width} * png_out->height);
  png_out->rows.resize(png_out->height);
  for (png_uint_32 y = 0; y < png_out->height; ++y) png_out->rows[y] = &png_out->pixels[y * png_out->width];
  png_read_image(png, png_out->rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

inline Png read_png(const std::filesystem::path& path) {
  Png result;
  FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) return result;
  EXPECT_TRUE(read_png_into(file, &result)) << path;
  std::fclose(file);
  return result;
}
