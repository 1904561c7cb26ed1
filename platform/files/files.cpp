#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

// The directory --data names; empty: the default.
std::filesystem::path chosen_directory;

// DOS 6: the handle is not open (a closed or moved-from file).
constexpr int invalid_handle = 6;

// The errno of a failed call as a DOS error code. What DOS has no code for
// (EIO and the like) counts as a disk read error: the file layer only reads.
int dos_error_from_errno(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return dos_error::file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::path_not_found;
    case EMFILE:
    case ENFILE:
      return dos_error::too_many_open_files;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return dos_error::access_denied;
    case EBADF:
      return invalid_handle;
    default:
      return dos_error::disk_read_error;
  }
}

// DOS names carry no directory; anything else is never found, so that a name
// from outside cannot reach beyond the data directory.
bool is_bare_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

const char* dos_error_text(int code) {
  switch (code) {
    case dos_error::file_not_found:
      return "file not found";
    case dos_error::path_not_found:
      return "path not found";
    case dos_error::too_many_open_files:
      return "too many open files";
    case dos_error::access_denied:
      return "access denied";
    case invalid_handle:
      return "invalid handle";
    default:
      return "disk read error";
  }
}

void set_data_directory(const std::filesystem::path& dir) { chosen_directory = dir; }

// Beside the binary in the build tree; share/demo beside its bin/ once installed.
std::filesystem::path data_directory() {
  if (!chosen_directory.empty()) return chosen_directory;
  std::error_code error;
  const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "data";
  const std::filesystem::path build_tree = binary.parent_path() / "data";
  if (std::filesystem::is_directory(build_tree, error)) return build_tree;
  const std::filesystem::path installed = binary.parent_path().parent_path() / "share" / "demo";
  if (std::filesystem::is_directory(installed, error)) return installed;
  return build_tree;
}

std::filesystem::path data_path(std::string_view name) {
  if (!is_bare_name(name)) return {};
  return data_directory() / std::filesystem::path(name);
}

std::optional<DataFile> DataFile::open(std::string_view name, int& error_code) {
  const std::filesystem::path path = data_path(name);
  if (path.empty()) {
    error_code = dos_error::file_not_found;
    return std::nullopt;
  }
  // Non-blocking, so that a FIFO of that name cannot hold the open (and the
  // run, which a break ends only between calls) until a writer comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_code = dos_error_from_errno(errno);
    return std::nullopt;
  }
  // Only a regular file is data: a directory, a FIFO or a device is refused
  // as a file that cannot be read.
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    error_code = dos_error::access_denied;
    return std::nullopt;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  error_code = 0;
  return DataFile(fd, std::string(name));
}

DataFile::DataFile(DataFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      mapped_size_(std::exchange(other.mapped_size_, 0)),
      error_(other.error_),
      name_(std::move(other.name_)) {}

DataFile& DataFile::operator=(DataFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    mapped_ = std::exchange(other.mapped_, nullptr);
    mapped_size_ = std::exchange(other.mapped_size_, 0);
    error_ = other.error_;
    name_ = std::move(other.name_);
  }
  return *this;
}

DataFile::~DataFile() {
  unmap();
  if (fd_ >= 0) ::close(fd_);
}

std::span<const uint8_t> DataFile::in_memory() {
#ifdef __EMSCRIPTEN__
  if (mapped_ == nullptr && fd_ >= 0) {
    struct stat status {};
    if (fstat(fd_, &status) != 0 || status.st_size <= 0) return {};
    const auto size = static_cast<size_t>(status.st_size);
    void* address = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
    if (address == MAP_FAILED) return {};
    mapped_ = static_cast<const uint8_t*>(address);
    mapped_size_ = size;
  }
  return {mapped_, mapped_size_};
#else
  return {};
#endif
}

void DataFile::unmap() {
  if (mapped_ == nullptr) return;
  munmap(const_cast<uint8_t*>(mapped_), mapped_size_);
  mapped_ = nullptr;
  mapped_size_ = 0;
}

int64_t DataFile::size() {
  struct stat status {};
  if (fstat(fd_, &status) != 0) {
    error_ = dos_error_from_errno(errno);
    return -1;
  }
  error_ = 0;
  return status.st_size;
}

std::optional<FileStamp> DataFile::stamp() const {
  struct stat status {};
  if (fstat(fd_, &status) != 0) return std::nullopt;
  const auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  return FileStamp{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                   static_cast<int64_t>(status.st_size), ns(status.st_mtim), ns(status.st_ctim)};
}

size_t DataFile::read(void* destination, size_t count) {
  auto* bytes = static_cast<char*>(destination);
  size_t done = 0;
  error_ = 0;
  while (done < count) {
    const ssize_t got = ::read(fd_, bytes + done, count - done);
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      error_ = dos_error_from_errno(errno);
      break;
    }
  }
  return done;
}

bool DataFile::seek(int64_t offset) {
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    error_ = dos_error_from_errno(errno);
    return false;
  }
  error_ = 0;
  return true;
}

bool DataFile::at_eof() {
  const off_t position = lseek(fd_, 0, SEEK_CUR);
  struct stat status {};
  if (position < 0 || fstat(fd_, &status) != 0) {
    error_ = dos_error_from_errno(errno);
    return true;
  }
  error_ = 0;
  return position >= status.st_size;
}

int DataFile::close() {
  if (fd_ < 0) {
    error_ = invalid_handle;
    return error_;
  }
  // The mapping goes first: the file system lets it go through the open file.
  unmap();
  const int result = ::close(std::exchange(fd_, -1));
  // Linux releases the handle even when close is interrupted.
  error_ = result == 0 || errno == EINTR ? 0 : dos_error_from_errno(errno);
  return error_;
}
