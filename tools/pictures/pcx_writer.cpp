#include "pcx_writer.h"

namespace {

void put16(std::vector<uint8_t>& out, size_t at, int value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::vector<uint8_t> encode_pcx(const art::Picture& picture) {
  std::vector<uint8_t> out(128, 0);
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version: 256-colour palette at the end
  out[2] = 1;   // run-length encoding
  out[3] = 8;   // bits per pixel
  put16(out, 8, art::width - 1);
  put16(out, 10, art::height - 1);
  put16(out, 12, 72);
  put16(out, 14, 72);
  out[65] = 1;  // planes
  put16(out, 66, art::width);
  put16(out, 68, 1);  // palette info: colour
  put16(out, 70, art::width);
  put16(out, 72, art::height);

  // Runs stop at line ends, as readers that decode line by line expect.
  for (int y = 0; y < art::height; ++y) {
    const uint8_t* line = &picture.pixels[static_cast<size_t>(y) * art::width];
    for (int x = 0; x < art::width;) {
      int run = 1;
      while (x + run < art::width && run < 63 && line[x + run] == line[x]) ++run;
      // A single byte with its top two bits set would read as a run code.
      if (run > 1 || line[x] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
      out.push_back(line[x]);
      x += run;
    }
  }
  out.push_back(0x0C);
  for (const auto& entry : picture.palette) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}
