#include "platform/capture/capture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

// strerror's text, from any thread.
std::string cause_of(int error_number) { return std::generic_category().message(error_number); }

// The mode fopen's "w" gives, so that every file of a capture is alike.
int create_file(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// Writes all of bytes at offset; 0, or the errno of the write that stopped short.
int write_at(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t done = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    // A write that takes nothing without an error would only repeat.
    if (done <= 0) return done < 0 ? errno : ENOSPC;
    bytes = bytes.subspan(static_cast<size_t>(done));
    offset += static_cast<uint64_t>(done);
  }
  return 0;
}

}  // namespace

CaptureFile::~CaptureFile() {
  std::string ignored;
  close(ignored);
}

CaptureFile::CaptureFile(CaptureFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), path_(std::move(other.path_)) {}

CaptureFile& CaptureFile::operator=(CaptureFile&& other) noexcept {
  if (this != &other) {
    std::string ignored;
    close(ignored);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    path_ = std::move(other.path_);
  }
  return *this;
}

bool CaptureFile::create(const std::filesystem::path& path, std::string& error) {
  std::string ignored;
  close(ignored);
  path_ = path;
  size_ = 0;
  fd_ = create_file(path);
  if (fd_ < 0) {
    error = cause_of(errno);
    return false;
  }
  return true;
}

bool CaptureFile::append(std::span<const uint8_t> bytes, std::string& error) {
  const int failed = write_at(fd_, bytes, size_);
  if (failed != 0) {
    // What went through of this piece is taken back; a disk that is full can
    // always give back what it has just taken.
    [[maybe_unused]] const bool taken_back = ::ftruncate(fd_, static_cast<off_t>(size_)) == 0;
    error = cause_of(failed);
    return false;
  }
  size_ += bytes.size();
  return true;
}

bool CaptureFile::append(std::string_view text, std::string& error) {
  return append(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
}

bool CaptureFile::overwrite(uint64_t offset, std::span<const uint8_t> bytes, std::string& error) {
  const int failed = write_at(fd_, bytes, offset);
  if (failed != 0) error = cause_of(failed);
  return failed == 0;
}

bool CaptureFile::cut(uint64_t size, std::string& error) {
  if (size >= size_) return true;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    error = cause_of(errno);
    return false;
  }
  size_ = size;
  return true;
}

bool CaptureFile::close(std::string& error) {
  if (fd_ < 0) return true;
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) {
    error = cause_of(errno);
    return false;
  }
  return true;
}

std::filesystem::path partial_name(const std::filesystem::path& path) {
  std::filesystem::path partial = path;
  partial += ".part";
  return partial;
}

namespace {

enum class Unnamed { written, failed, unsupported };

// The bytes as a file with no name yet in path's folder, which then takes
// path as its name: nothing at all is left of it if the writing stops.
// Unsupported where the file system makes no such files.
Unnamed write_unnamed_then_link(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                std::string& error) {
#ifdef O_TMPFILE
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const int fd = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Unnamed::unsupported;
    error = cause_of(errno);
    return Unnamed::failed;
  }
  int failed = write_at(fd, bytes, 0);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const auto link = [&] {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  };
  if (failed == 0 && link() != 0) {
    failed = errno;
    // A file of that name already: this one takes its place.
    if (failed == EEXIST && ::unlink(path.c_str()) == 0 && link() == 0) failed = 0;
  }
  ::close(fd);
  // Without /proc the file cannot be named: it is written the other way.
  std::error_code ignored;
  if (failed == ENOENT && !std::filesystem::exists("/proc/self/fd", ignored)) return Unnamed::unsupported;
  if (failed == 0) return Unnamed::written;
  error = cause_of(failed);
  return Unnamed::failed;
#else
  (void)path;
  (void)bytes;
  (void)error;
  return Unnamed::unsupported;
#endif
}

}  // namespace

bool write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error) {
  const Unnamed unnamed = write_unnamed_then_link(path, bytes, error);
  if (unnamed != Unnamed::unsupported) return unnamed == Unnamed::written;
  const std::filesystem::path partial = partial_name(path);
  CaptureFile file;
  bool written = file.create(partial, error) && file.append(bytes, error) && file.close(error);
  if (written && ::rename(partial.c_str(), path.c_str()) != 0) {
    error = cause_of(errno);
    written = false;
  }
  if (!written) ::unlink(partial.c_str());
  return written;
}
