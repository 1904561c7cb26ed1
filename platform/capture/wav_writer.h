#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/capture/capture_file.h"

// A PCM WAV file being written: 8-bit unsigned or 16-bit signed, mono or
// stereo. The samples go to the file in blocks of a tenth of a second, and
// its header never states a second less than the file holds, so that a file
// whose writer is killed is heard to within a second of its end; a block
// that cannot be written is not in the file at all, so that finish() states
// exactly what is.
class WavWriter {
 public:
  bool open(const std::filesystem::path& path, int rate, int channels, int bits, std::string& error);
  bool is_open() const { return file_.is_open(); }

  // Interleaved 16-bit frames, stored at the file's resolution.
  bool write(const int16_t* interleaved, size_t frames, std::string& error);
  bool write_silence(size_t frames, std::string& error);

  // Completes the header and closes the file.
  bool finish(std::string& error);

  int rate() const { return rate_; }
  int channels() const { return channels_; }
  int bits() const { return bits_; }
  const std::filesystem::path& path() const { return file_.path(); }

 private:
  size_t frame_bytes() const;
  // `frames` more are held in bytes_; a whole block goes to the file.
  bool held(size_t frames, std::string& error);
  bool flush(std::string& error);
  bool write_header(std::string& error);

  CaptureFile file_;
  int rate_ = 0;
  int channels_ = 0;
  int bits_ = 0;
  uint64_t frames_ = 0;         // the frames in the file
  uint64_t header_frames_ = 0;  // the frames the header states
  size_t block_frames_ = 1;
  size_t held_frames_ = 0;
  std::vector<uint8_t> bytes_;  // the held frames, at the file's resolution
};
