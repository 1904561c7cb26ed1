#include "platform/capture/wav_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr size_t header_size = 44;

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

// The samples are held and written a tenth of a second at a time.
constexpr int blocks_a_second = 10;

}  // namespace

bool WavWriter::open(const std::filesystem::path& path, int rate, int channels, int bits,
                     std::string& error) {
  rate_ = rate;
  channels_ = channels;
  bits_ = bits;
  frames_ = 0;
  header_frames_ = 0;
  held_frames_ = 0;
  block_frames_ = static_cast<size_t>(std::max(1, rate / blocks_a_second));
  bytes_.clear();
  if (!file_.create(path, error)) return false;
  const auto h = header(rate, channels, bits, 0);
  return file_.append(h, error);
}

bool WavWriter::write(const int16_t* interleaved, size_t frames, std::string& error) {
  const size_t samples = frames * static_cast<size_t>(channels_);
  const size_t at = bytes_.size();
  if (bits_ == 8) {
    bytes_.resize(at + samples);
    for (size_t i = 0; i < samples; ++i) bytes_[at + i] = static_cast<uint8_t>((interleaved[i] >> 8) + 128);
  } else {
    bytes_.resize(at + samples * 2);
    for (size_t i = 0; i < samples; ++i)
      put_le(bytes_.data() + at + 2 * i, static_cast<uint16_t>(interleaved[i]), 2);
  }
  return held(frames, error);
}

bool WavWriter::write_silence(size_t frames, std::string& error) {
  while (frames > 0) {
    const size_t now = std::min(frames, block_frames_);
    bytes_.resize(bytes_.size() + now * frame_bytes(), bits_ == 8 ? 128 : 0);
    if (!held(now, error)) return false;
    frames -= now;
  }
  return true;
}

size_t WavWriter::frame_bytes() const { return static_cast<size_t>(channels_ * bits_ / 8); }

bool WavWriter::held(size_t frames, std::string& error) {
  held_frames_ += frames;
  return held_frames_ < block_frames_ || flush(error);
}

bool WavWriter::flush(std::string& error) {
  if (held_frames_ == 0) return true;
  if (!file_.append(bytes_, error)) return false;
  frames_ += held_frames_;
  held_frames_ = 0;
  bytes_.clear();
  // The header catches up before the file holds a second more than it
  // states, for a file left by a kill.
  if (frames_ - header_frames_ + block_frames_ > static_cast<uint64_t>(rate_)) return write_header(error);
  return true;
}

bool WavWriter::write_header(std::string& error) {
  const uint64_t data_bytes = frames_ * frame_bytes();
  // A RIFF size is 32 bits; a longer recording keeps the largest size it can state.
  const auto h = header(rate_, channels_, bits_,
                        static_cast<uint32_t>(std::min<uint64_t>(data_bytes, 0xFFFFFFFFu - 38)));
  if (!file_.overwrite(0, h, error)) return false;
  header_frames_ = frames_;
  return true;
}

bool WavWriter::finish(std::string& error) {
  if (!file_.is_open()) return true;
  // The header states what is in the file, whether the last block went in or not.
  bool ok = flush(error);
  std::string more;
  if (!write_header(more) && ok) {
    error = more;
    ok = false;
  }
  if (frames_ * frame_bytes() % 2 == 1) {
    // RIFF chunks are padded to an even size.
    const uint8_t pad = 0;
    if (!file_.append(std::span(&pad, 1), more) && ok) {
      error = more;
      ok = false;
    }
  }
  if (!file_.close(more) && ok) {
    error = more;
    ok = false;
  }
  return ok;
}
