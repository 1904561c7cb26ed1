/*
 * Loads a PCX picture into a work buffer and its colours into current_palette. load_pcx reads the
 * file in chunks and hands each to decode_pcx_chunk; the loader state carries the output position
 * and a split run from one chunk to the next, so both are reset before the first. The palette is
 * fetched last, from the end of the file. A picture that cannot be opened at the outset is
 * skipped, while a later file error ends the program.
 */
#include "gfx/pcx.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "gfx/graphics_state.h"
#include "gfx/palette.h"
#include "platform/exit/exit.h"
#include "platform/files/files.h"

namespace {

// Every file operation of a load is checked: an error ends the program.
class CheckedPicture {
 public:
  CheckedPicture(DataFile file, std::string_view name) : file_(std::move(file)), where_("load_pcx(") {
    where_.append(name).append(")");
  }

  int64_t size() {
    const int64_t result = file_.size();
    check();
    return result;
  }
  size_t read_some(void* destination, size_t count) {
    const size_t arrived = file_.read(destination, count);
    check();
    return arrived;
  }
  // A read that must deliver all its bytes; fewer is a disk read error.
  void read_all(void* destination, size_t count) {
    if (read_some(destination, count) != count) fail(dos_error::disk_read_error);
  }
  bool at_eof() {
    const bool result = file_.at_eof();
    check();
    return result;
  }
  void seek(int64_t offset) {
    file_.seek(offset);
    check();
  }
  void close() {
    if (const int code = file_.close(); code != 0) fail(code);
  }
  [[noreturn]] void fail(int code) { runtime_error_stop(code, where_); }

 private:
  void check() {
    if (file_.error() != 0) fail(file_.error());
  }

  DataFile file_;
  std::string where_;
};

// Writes value count times from output_pos on, wrapping at 65,536.
void write_run(WorkBuffer& destination, PcxLoaderState& state, uint8_t value, uint8_t count) {
  // A count of 0 writes nothing, though its value byte has been used up.
  for (uint8_t n = 0; n < count; ++n) destination[state.output_pos++] = value;
}

}  // namespace

// Opens and closes the file to find out, so one that is there but cannot be opened counts as
// absent.
bool file_exists(std::string_view name) {
  if (name.empty()) return false;
  int error_code = 0;
  std::optional<DataFile> file = DataFile::open(name, error_code);
  return file.has_value() && file->close() == 0;
}

void decode_pcx_chunk(WorkBuffer& destination) {
  PcxLoaderState& state = pcx_loader_state();
  const uint8_t* data = state.chunk_buffer.data();
  const uint16_t length = state.chunk_len;
  uint16_t next = 0;
  // A run cut by the chunk boundary resumes: C5 at the end of one chunk and 07 at the start of the
  // next give five 07s. An empty chunk leaves the run pending.
  if (state.value_pending && length > 0) {
    write_run(destination, state, data[next++], state.pending_count);
    state.value_pending = false;
  }
  while (next < length) {
    const uint8_t code = data[next++];
    if (code < 0xC0) {
      destination[state.output_pos++] = code;
      continue;
    }
    const auto count = static_cast<uint8_t>(code ^ 0xC0);
    if (next == length) {
      state.value_pending = true;
      state.pending_count = count;
      return;
    }
    write_run(destination, state, data[next++], count);
  }
}

namespace {

// A picture that is there but cannot be opened (no permission, not a regular
// file) is named on stderr; the show goes on without it, as without a missing one.
void say_unreadable(std::string_view name) {
  int error_code = 0;
  // file_exists kept no error code, so a second open finds the reason.
  if (name.empty() || DataFile::open(name, error_code) || error_code == dos_error::file_not_found ||
      error_code == dos_error::path_not_found)
    return;
  end_stderr_line();
  std::fprintf(stderr, "demo: cannot read the picture %.*s (%s); the show goes on without it\n",
               static_cast<int>(name.size()), name.data(), dos_error_text(error_code));
}

}  // namespace

void load_pcx(std::string_view name, WorkBuffer& destination, bool blank_first) {
  if (!file_exists(name)) {
    say_unreadable(name);
    return;
  }
  PcxLoaderState& state = pcx_loader_state();
  state.output_pos = 0;
  state.value_pending = false;
  // Reached only for a picture that could be opened, so a missing one leaves the DAC as it was.
  if (blank_first) {
    for (uint16_t index = 0; index < 256; ++index) set_dac_entry(index, 0, 0, 0);
  }

  int error_code = 0;
  std::optional<DataFile> opened = DataFile::open(name, error_code);
  if (!opened) runtime_error_stop(error_code, "load_pcx(" + std::string(name) + ")");
  CheckedPicture file(std::move(*opened), name);

  // Offset of the palette marker, where the pixel stream ends: 769 bytes before the end of the
  // file, so 231 in a file of 1,000.
  state.data_end = file.size() - (pcx_frame_size - pcx_header_size);
  state.chunk_buffer.assign(pcx_chunk_size, 0);
  file.read_all(state.pcx_header.data(), pcx_header_size);
  state.bytes_read = pcx_header_size;
  // A file too short to hold a header, a palette marker and a palette.
  if (state.data_end < state.bytes_read) file.fail(dos_error::disk_read_error);

  for (;;) {
    state.chunk_len = static_cast<uint16_t>(file.read_some(state.chunk_buffer.data(), pcx_chunk_size));
    state.bytes_read += state.chunk_len;
    // The read can run into the marker and palette, which must not be decoded as pixels: a chunk
    // of 872 bytes ending 769 past data_end keeps 103.
    if (state.bytes_read > state.data_end) {
      state.chunk_len = static_cast<uint16_t>(state.chunk_len - (state.bytes_read - state.data_end));
    }
    decode_pcx_chunk(destination);
    if (file.at_eof()) break;
    // Another pass once bytes_read is past data_end would cut more than the chunk's own length.
    if (state.bytes_read >= state.data_end) break;
  }

  file.seek(state.data_end);
  file.read_all(&state.palette_marker, 1);
  std::array<uint8_t, pcx_palette_size> palette_bytes{};
  file.read_all(palette_bytes.data(), palette_bytes.size());
  file.close();

  Palette& palette = current_palette();
  for (size_t index = 0; index < palette.size(); ++index) {
    // 8-bit components drop to the DAC's 6 bits: 255 becomes 63.
    palette[index] = {static_cast<uint8_t>(palette_bytes[3 * index] >> 2),
                      static_cast<uint8_t>(palette_bytes[3 * index + 1] >> 2),
                      static_cast<uint8_t>(palette_bytes[3 * index + 2] >> 2)};
  }
  state.chunk_buffer.clear();
  state.chunk_buffer.shrink_to_fit();
}
