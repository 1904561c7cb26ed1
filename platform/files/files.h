#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// DOS error codes of the file layer.
namespace dos_error {
constexpr int file_not_found = 2;
constexpr int path_not_found = 3;
constexpr int too_many_open_files = 4;
constexpr int access_denied = 5;
constexpr int disk_read_error = 100;
}  // namespace dos_error

// What a DOS error code means, in a few words ("access denied").
const char* dos_error_text(int code);

// The data directory from now on; empty: the default, "data" beside the
// binary, else "../share/demo" from it.
void set_data_directory(const std::filesystem::path& dir);
std::filesystem::path data_directory();

// Where a data file of this name is looked up. DOS names carry no directory:
// a name with a '/', ".", ".." or an empty one gives an empty path, never found.
std::filesystem::path data_path(std::string_view name);

// What tells a file from another, and from itself once changed: its device,
// node, size and the times of its last changes.
struct FileStamp {
  uint64_t device = 0;
  uint64_t node = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// A data file, opened read-only. Every operation reports a DOS error code
// (0 for none) through error().
class DataFile {
 public:
  // The file of this name in the data directory; on failure nothing and the
  // DOS error code in error_code. Only a regular file opens: a directory, a
  // FIFO or a device is access denied, as a file without permission is.
  static std::optional<DataFile> open(std::string_view name, int& error_code);

  DataFile(DataFile&& other) noexcept;
  DataFile& operator=(DataFile&& other) noexcept;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile();

  int64_t size();
  // Nothing when the file system cannot say.
  std::optional<FileStamp> stamp() const;
  // Reads up to count bytes; returns how many arrived.
  size_t read(void* destination, size_t count);
  bool seek(int64_t offset);
  bool at_eof();
  // Closes the file; returns the DOS error code of the close.
  int close();
  // The error of the last operation (0: none).
  int error() const { return error_; }
  // The operating-system handle, for readers that take the file whole.
  int handle() const { return fd_; }
  // The whole file in memory, where the file system is in this process's own
  // memory (the browser's): mapped in place for a file the page handed over,
  // so that a reader takes it without a copy of its own (the file system
  // copies the data set's own files while they are mapped). Empty elsewhere (a
  // disk's file is read in pieces instead) and when it cannot be mapped; valid
  // until the file is closed.
  std::span<const uint8_t> in_memory();
  const std::string& name() const { return name_; }

 private:
  DataFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  void unmap();
  int fd_ = -1;
  const uint8_t* mapped_ = nullptr;
  size_t mapped_size_ = 0;
  int error_ = 0;
  std::string name_;
};
