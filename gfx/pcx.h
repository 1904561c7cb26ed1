#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gfx/work_buffer.h"

constexpr int pcx_header_size = 128;
constexpr int pcx_palette_size = 768;
constexpr int pcx_chunk_size = 10000;
// Header, palette marker and palette: a file this long has no pixel data.
constexpr int pcx_frame_size = pcx_header_size + 1 + pcx_palette_size;

// The loader's state, set up at the start of each load and carried from one
// chunk of file data to the next.
struct PcxLoaderState {
  uint16_t output_pos = 0;     // destination offset of the next decoded byte
  bool value_pending = false;  // a run code ended the last chunk; its value comes first
  uint8_t pending_count = 0;   // that run code's count
  uint16_t chunk_len = 0;      // bytes of chunk_buffer the decoder may use
  // The file offset where the run-length data ends, and the file bytes read so
  // far. 64-bit so that no file size can overflow the comparisons.
  int64_t data_end = 0;
  int64_t bytes_read = 0;
  std::vector<uint8_t> chunk_buffer;  // pcx_chunk_size bytes during a load, empty otherwise
  std::array<uint8_t, pcx_header_size> pcx_header{};
  uint8_t palette_marker = 0;
};

// True when the file can be opened and closed; an empty name gives false.
bool file_exists(std::string_view name);

// Reads a 320x200 256-colour picture into destination from offset 0 and its
// palette into current_palette. A missing file changes nothing, nor does one
// that cannot be opened, which is named on stderr; a file that opens but
// cannot be read whole ends the program with a run-time error.
void load_pcx(std::string_view name, WorkBuffer& destination, bool blank_first);

// Decodes the first chunk_len bytes of chunk_buffer into destination.
void decode_pcx_chunk(WorkBuffer& destination);
