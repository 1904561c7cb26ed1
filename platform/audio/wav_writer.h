#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

// A PCM WAV file being written: 8-bit unsigned or 16-bit signed, mono or
// stereo. The header's sizes are filled in by finish().
class WavWriter {
 public:
  bool open(const std::filesystem::path& path, int rate, int channels, int bits, std::string& error);
  bool is_open() const { return file_ != nullptr; }

  // Interleaved 16-bit frames, stored at the file's resolution.
  bool write(const int16_t* interleaved, size_t frames, std::string& error);
  bool write_silence(size_t frames, std::string& error);

  // Completes the header and closes the file.
  bool finish(std::string& error);

  uint64_t frames_written() const { return frames_; }
  int rate() const { return rate_; }
  int channels() const { return channels_; }
  int bits() const { return bits_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  bool put(const void* data, size_t size, std::string& error);

  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, Closer> file_;
  std::filesystem::path path_;
  int rate_ = 0;
  int channels_ = 0;
  int bits_ = 0;
  uint64_t frames_ = 0;
};
