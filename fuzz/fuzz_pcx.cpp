// load_pcx over files of any length and content, checked against a plain
// decoding of the same bytes; then decode_pcx_chunk over the same stream cut
// into chunks at other points, which must decode alike.

#include <fcntl.h>

#include <algorithm>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gfx/graphics_state.h"
#include "gfx/pcx.h"

namespace {

// What the stream decodes to, in one piece: a run code without its value is dropped.
void plain_decode(const uint8_t* data, size_t size, WorkBuffer& out) {
  uint16_t pos = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] < 0xC0) {
      out[pos++] = data[i];
      continue;
    }
    if (i + 1 == size) return;
    const uint8_t value = data[++i];
    for (int n = 0; n < (data[i - 1] ^ 0xC0); ++n) out[pos++] = value;
  }
}

void fill_pattern(WorkBuffer& buffer) {
  for (size_t i = 0; i < buffer.bytes.size(); ++i) buffer.bytes[i] = static_cast<uint8_t>(i * 31 + 7);
}

void check_load(const uint8_t* data, size_t size) {
  static WorkBuffer destination;
  static WorkBuffer expected;
  fill_pattern(destination);
  fill_pattern(expected);
  Palette palette_before;
  for (size_t i = 0; i < palette_before.size(); ++i) palette_before[i] = {static_cast<uint8_t>(i & 63), 1, 2};
  current_palette() = palette_before;
  fuzz::write_data_file("fuzz.pcx", data, size);

  fuzz::reset_ending();
  int code = -1;
  try {
    load_pcx("fuzz.pcx", destination, false);
  } catch (const fuzz::ProgramEnded& ended) {
    code = ended.code;
  }
  if (size < static_cast<size_t>(pcx_frame_size)) {
    // Too short for a header, a palette marker and a palette: disk read error,
    // before anything is written.
    if (code != 100) fuzz::fail("a short picture did not end with run-time error 100");
    if (destination.bytes != expected.bytes) fuzz::fail("a short picture changed the destination");
    if (current_palette() != palette_before) fuzz::fail("a short picture changed the palette");
    return;
  }
  if (code != -1) fuzz::fail("a picture long enough ended the program");
  plain_decode(data + pcx_header_size, size - pcx_frame_size, expected);
  if (destination.bytes != expected.bytes) fuzz::fail("the picture differs from the plain decoding");
  const uint8_t* palette = data + size - pcx_palette_size;
  for (size_t i = 0; i < 256; ++i) {
    const PaletteEntry entry{static_cast<uint8_t>(palette[3 * i] >> 2),
                             static_cast<uint8_t>(palette[3 * i + 1] >> 2),
                             static_cast<uint8_t>(palette[3 * i + 2] >> 2)};
    if (current_palette()[i] != entry) fuzz::fail("the palette differs from the file's");
  }
  if (!pcx_loader_state().chunk_buffer.empty()) fuzz::fail("the chunk buffer outlived the load");
}

// The stream cut at points taken from its first bytes decodes as in one piece.
void check_chunks(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const size_t cuts = data[0] % 8;
  const uint8_t* stream = data + 1;
  const size_t length = std::min<size_t>(size - 1, 65535);
  static WorkBuffer whole;
  static WorkBuffer pieces;
  fill_pattern(whole);
  fill_pattern(pieces);
  plain_decode(stream, length, whole);

  std::vector<size_t> points{0, length};
  for (size_t k = 0; k < cuts && k + 1 < length; ++k) points.push_back(stream[k] * length / 256);
  std::sort(points.begin(), points.end());
  PcxLoaderState& state = pcx_loader_state();
  state.output_pos = 0;
  state.value_pending = false;
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    if (points[k] == points[k + 1]) continue;
    state.chunk_buffer.assign(stream + points[k], stream + points[k + 1]);
    state.chunk_len = static_cast<uint16_t>(points[k + 1] - points[k]);
    decode_pcx_chunk(pieces);
  }
  state.chunk_buffer.clear();
  if (pieces.bytes != whole.bytes) fuzz::fail("chunk boundaries changed the decoded picture");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_console();
  fuzz::data_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_load(data, size);
  check_chunks(data, size);
  return 0;
}
