#include "platform/capture/png_writer.h"

#include <png.h>

#include <array>
#include <new>

#include "platform/capture/capture_file.h"
#include "platform/capture/png_pipeline.h"

namespace {

// Errors end the encoding quietly; the caller names the file in its message.
void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_png_warning(png_structp, png_const_charp) {}

// The bytes go to the vector as libpng makes them. No exception may cross libpng's C frames: a
// failure to grow becomes libpng's own error.
void append_bytes(png_structp png, png_bytep data, size_t length) {
  auto* const out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  if (!appended) png_error(png, "out of memory");
}
void no_flush(png_structp) {}

// Room for a picture that does not compress at all: the encoding seldom grows the vector.
constexpr size_t png_room = 72 * 1024;

// libpng reports errors by longjmp; the frame that calls setjmp holds only
// trivially destructible objects.
bool encode(std::vector<uint8_t>& out, const WorkBuffer& screen, const DacTable& dac, const char*& cause) {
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
  png_set_write_fn(png, &out, append_bytes, no_flush);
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

// The recording's worker threads encode with libpng (png_pipeline.h).
[[maybe_unused]] const bool encoder_set = (set_png_encoder(encode_indexed_png), true);

}  // namespace

bool encode_indexed_png(const WorkBuffer& screen, const DacTable& dac, std::vector<uint8_t>& png,
                        std::string& error) {
  png.clear();
  png.reserve(png_room);
  const char* cause = nullptr;
  if (encode(png, screen, dac, cause)) return true;
  error = cause;
  return false;
}

bool write_indexed_png(const std::filesystem::path& path, const WorkBuffer& screen, const DacTable& dac,
                       std::string& error) {
  std::vector<uint8_t> png;
  return encode_indexed_png(screen, dac, png, error) && write_whole_file(path, png, error);
}
