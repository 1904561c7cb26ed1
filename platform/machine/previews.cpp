/*
 * Sends a show's pictures, scene starts and end through a pipe as raw bytes in the machine's own
 * byte order. Each record is a kind byte, eight bytes of time and a body whose size is not sent,
 * so the reader must know it from the kind. One failed write sets failed_, and later records are
 * dropped.
 */
#include "platform/machine/previews.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/time/time_model.h"

bool preview_pipe::write_all(int fd, const void* from, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(from);
  while (size > 0) {
    const ssize_t put = write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool preview_pipe::read_exactly(int fd, void* into, size_t size) {
  auto* bytes = static_cast<uint8_t*>(into);
  while (size > 0) {
    const ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

using namespace preview_pipe;

std::optional<int> PreviewWriter::descriptor_from_environment() {
  const char* text = std::getenv(descriptor_variable);
  if (text == nullptr) return std::nullopt;
  const int fd = std::atoi(text);
  // Text that is no number becomes 0 in atoi and is refused here with the standard streams.
  if (fd <= STDERR_FILENO || fcntl(fd, F_GETFD) == -1) return std::nullopt;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

void PreviewWriter::write_record(char kind, int64_t time, const void* body, size_t size) {
  if (failed_) return;
  failed_ = !write_all(fd_, &kind, 1) || !write_all(fd_, &time, sizeof time) || !write_all(fd_, body, size);
}

void PreviewWriter::picture(const Frame& frame, int64_t time) {
  const PreviewPicture p = preview_of(frame, time);
  write_record(picture_record, time, p.rgb.data(), p.rgb.size());
  // The next whole second strictly after time: pictures at 2 s and at 2.3 s both set 3 s.
  next_ = (time / time_model::ns_per_second + 1) * time_model::ns_per_second;
}

void PreviewWriter::scene_begins(int scene, int64_t time) {
  const auto number = static_cast<int32_t>(scene);
  write_record(scene_record, time, &number, sizeof number);
}

void PreviewWriter::show_ended(int64_t time) { write_record(end_record, time, nullptr, 0); }
