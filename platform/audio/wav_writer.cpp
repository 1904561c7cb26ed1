/*
 * Writes a WAV file whose header is put down twice: open() writes 44 bytes that state no data,
 * write() appends samples after them, and finish() seeks back to fill in the sizes. Those sizes
 * come from the running frame count and the format kept since open(), so no samples need to be
 * held. A step that fails returns false with its cause in error.
 */
#include "platform/audio/wav_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr size_t header_size = 44;

// Byte by byte, so the file is little-endian on any host: 44100 in 4 bytes becomes 44 AC 00 00.
void put_le(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::array<uint8_t, header_size> header(int rate, int channels, int bits, uint32_t data_bytes) {
  std::array<uint8_t, header_size> h{};
  const uint32_t block = static_cast<uint32_t>(channels * bits / 8);
  std::memcpy(h.data(), "RIFF", 4);
  put_le(h.data() + 4, 36 + data_bytes + (data_bytes & 1), 4);  // with the pad byte of an odd size
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put_le(h.data() + 16, 16, 4);
  put_le(h.data() + 20, 1, 2);  // PCM
  put_le(h.data() + 22, static_cast<uint32_t>(channels), 2);
  put_le(h.data() + 24, static_cast<uint32_t>(rate), 4);
  put_le(h.data() + 28, static_cast<uint32_t>(rate) * block, 4);
  put_le(h.data() + 32, block, 2);
  put_le(h.data() + 34, static_cast<uint32_t>(bits), 2);
  std::memcpy(h.data() + 36, "data", 4);
  put_le(h.data() + 40, data_bytes, 4);
  return h;
}

}  // namespace

bool WavWriter::open(const std::filesystem::path& path, int rate, int channels, int bits,
                     std::string& error) {
  path_ = path;
  rate_ = rate;
  channels_ = channels;
  bits_ = bits;
  frames_ = 0;
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) {
    error = std::strerror(errno);
    return false;
  }
  const auto h = header(rate, channels, bits, 0);
  return put(h.data(), h.size(), error);
}

bool WavWriter::write(const int16_t* interleaved, size_t frames, std::string& error) {
  const size_t samples = frames * static_cast<size_t>(channels_);
  if (bits_ == 8) {
    std::vector<uint8_t> bytes(samples);
    // Keeps the high byte and moves it to the unsigned range: -32768 becomes 0, 0 becomes 128 and
    // 32767 becomes 255.
    for (size_t i = 0; i < samples; ++i) bytes[i] = static_cast<uint8_t>((interleaved[i] >> 8) + 128);
    if (!put(bytes.data(), bytes.size(), error)) return false;
  } else {
    std::vector<uint8_t> bytes(samples * 2);
    for (size_t i = 0; i < samples; ++i)
      put_le(bytes.data() + 2 * i, static_cast<uint16_t>(interleaved[i]), 2);
    if (!put(bytes.data(), bytes.size(), error)) return false;
  }
  frames_ += frames;
  return true;
}

bool WavWriter::write_silence(size_t frames, std::string& error) {
  const std::vector<int16_t> zeros(frames * static_cast<size_t>(channels_), 0);
  return write(zeros.data(), frames, error);
}

bool WavWriter::finish(std::string& error) {
  if (!file_) return true;
  // With the cap below, the RIFF size still fits in 32 bits: 4294967257 + 36 + 1 pad byte is
  // 4294967294.
  const uint64_t data_bytes = frames_ * static_cast<uint64_t>(channels_ * bits_ / 8);
  // A RIFF size is 32 bits; a longer recording keeps the largest size it can state.
  const auto h = header(rate_, channels_, bits_,
                        static_cast<uint32_t>(std::min<uint64_t>(data_bytes, 0xFFFFFFFFu - 38)));
  bool ok = std::fseek(file_.get(), 0, SEEK_SET) == 0 && put(h.data(), h.size(), error);
  if (ok && data_bytes % 2 == 1) {
    // RIFF chunks are padded to an even size.
    const uint8_t pad = 0;
    // Rewriting the header left the position at byte 44, where the pad would overwrite the first
    // sample.
    ok = std::fseek(file_.get(), 0, SEEK_END) == 0 && put(&pad, 1, error);
  }
  // put() has set its own cause; a failed fseek leaves only errno, read here before fclose can
  // change it.
  if (!ok && error.empty()) error = std::strerror(errno);
  // Released so that Closer does not close it a second time; fclose is called by hand because
  // buffered bytes may fail to reach the disk only then.
  FILE* f = file_.release();
  if (std::fclose(f) != 0 && ok) {
    error = std::strerror(errno);
    ok = false;
  }
  return ok;
}

bool WavWriter::put(const void* data, size_t size, std::string& error) {
  if (std::fwrite(data, 1, size, file_.get()) == size) return true;
  error = std::strerror(errno);
  return false;
}
