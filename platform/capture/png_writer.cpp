#include "platform/capture/png_writer.h"

#include <png.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Errors end the encoding quietly; the caller names the file in its message.
void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_png_warning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; the frame that calls setjmp holds only
// trivially destructible objects.
bool encode(FILE* file, const WorkBuffer& screen, const DacTable& dac, const char*& cause) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  if (png == nullptr) {
    cause = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    cause = "out of memory";
    return false;
  }
  std::array<png_color, 256> palette;
  std::array<png_bytep, screen_height> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    cause = "the PNG encoder failed";
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, screen_width, screen_height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (size_t i = 0; i < palette.size(); ++i) {
    palette[i] = png_color{dac_to_8bit(dac[i].red), dac_to_8bit(dac[i].green), dac_to_8bit(dac[i].blue)};
  }
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  for (int y = 0; y < screen_height; ++y) {
    rows[y] = const_cast<png_bytep>(screen.bytes.data() + y * screen_width);
  }
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool write_indexed_png(const std::filesystem::path& path, const WorkBuffer& screen, const DacTable& dac,
                       std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  const char* cause = nullptr;
  const bool encoded = encode(file, screen, dac, cause);
  const int write_errno = errno;
  const bool write_failed = std::ferror(file) != 0;
  const bool closed = std::fclose(file) == 0;
  if (write_failed) {
    error = std::strerror(write_errno);
  } else if (!encoded) {
    error = cause;
  } else if (!closed) {
    error = std::strerror(errno);
  } else {
    return true;
  }
  return false;
}
