// The browser build writes no PNG files (libpng is not part of it): a
// recording there is an index (--record-index), and the page saves pictures
// from its canvas.

#include "platform/capture/png_writer.h"

namespace {
constexpr const char* no_png = "the browser writes no PNG files; record an index instead";
}  // namespace

bool write_indexed_png(const std::filesystem::path&, const WorkBuffer&, const DacTable&, std::string& error) {
  error = no_png;
  return false;
}

bool encode_indexed_png(const WorkBuffer&, const DacTable&, std::vector<uint8_t>&, std::string& error) {
  error = no_png;
  return false;
}
