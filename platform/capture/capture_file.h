#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// A file of a capture, written with plain write(2) calls and no buffer of its
// own: what a kill leaves is exactly what was handed over, and an append that
// does not go through whole is cut back off, so that the file always ends
// with a whole piece (a row, a block of samples).
class CaptureFile {
 public:
  CaptureFile() = default;
  ~CaptureFile();
  CaptureFile(CaptureFile&& other) noexcept;
  CaptureFile& operator=(CaptureFile&& other) noexcept;
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // Creates the file (or empties it); false with the cause in error.
  bool create(const std::filesystem::path& path, std::string& error);
  bool is_open() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }

  // The bytes at the end of the file, whole or not at all.
  bool append(std::span<const uint8_t> bytes, std::string& error);
  bool append(std::string_view text, std::string& error);
  // Overwrites bytes already in the file (a header), leaving the end where it is.
  bool overwrite(uint64_t offset, std::span<const uint8_t> bytes, std::string& error);
  // The bytes appended so far.
  uint64_t size() const { return size_; }
  // Cuts the file back to its first `size` bytes (a piece that was taken back).
  bool cut(uint64_t size, std::string& error);

  // Closes the file; false with the cause in error. Closing a closed file does nothing.
  bool close(std::string& error);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::filesystem::path path_;
};

// Makes the file at path hold exactly bytes: they go to a file beside it,
// which takes the name only once whole, so that a file under its name is
// never cut short (nor left at all when the writing fails). The file beside
// it has no name where the file system allows (nothing of it outlives a
// kill), else partial_name(path). False with the cause in error.
bool write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error);

// The name the bytes of write_whole_file have until they are whole, where
// the file system makes no files without a name.
std::filesystem::path partial_name(const std::filesystem::path& path);
