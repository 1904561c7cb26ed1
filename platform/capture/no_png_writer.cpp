// The browser build writes no PNG files (libpng is not part of it): a
// recording there is an index (--record-index), and the page saves pictures
// from its canvas.

#include "platform/capture/png_writer.h"

bool write_indexed_png(const std::filesystem::path&, const WorkBuffer&, const DacTable&, std::string& error) {
  error = "the browser writes no PNG files; record an index instead";
  return false;
}
