/*
 * Keeps two runs from writing to one capture target by holding an exclusive flock on a descriptor
 * that stays open until release. Folders and files are opened differently, but both go through
 * lock_open, and each call first lets go of what the object held before. CaptureTargets takes the
 * folder's lock, then the video's, and ends the program if another run holds either.
 */
#include "platform/capture/capture_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/capture/capture_failure.h"
#include "platform/exit/exit.h"

namespace {

// Locks the open file for good, or says why not; the descriptor is closed on failure.
CaptureLock::Taken lock_open(int fd, std::string& error) {
  // LOCK_NB makes a lock held elsewhere come back at once as EWOULDBLOCK instead of waiting for
  // its holder; a call cut short by a signal is repeated.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Kept before the close, which may set errno anew.
    const int cause = errno;
    ::close(fd);
    if (cause == EWOULDBLOCK) return CaptureLock::Taken::in_use;
    error = std::generic_category().message(cause);
    return CaptureLock::Taken::failed;
  }
  return CaptureLock::Taken::locked;
}

}  // namespace

CaptureLock::Taken CaptureLock::lock_folder(const std::filesystem::path& dir, std::string& error) {
  release();
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made) {
    error = made.message();
    return Taken::failed;
  }
  // The lock belongs to the open file, not to the process: without O_CLOEXEC a program executed
  // from here would inherit the descriptor and could keep the lock after this run.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = std::generic_category().message(errno);
    return Taken::failed;
  }
  const Taken taken = lock_open(fd, error);
  if (taken == Taken::locked) fd_ = fd;
  return taken;
}

bool CaptureLock::lock_file(const std::filesystem::path& file) {
  release();
  // O_EXCL tells a file made here from one already there; only the former goes into made_, so
  // release never removes an empty file it found.
  bool made = true;
  // Non-blocking: a FIFO of that name would otherwise hold the open until a reader came.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) return true;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return true;
  }
  std::string ignored;
  const Taken taken = lock_open(fd, ignored);
  if (taken == Taken::locked) {
    fd_ = fd;
    if (made) made_ = file;
  } else if (made) {
    ::unlink(file.c_str());
  }
  // A flock that fails for another reason does not stop the run.
  return taken != Taken::in_use;
}

void CaptureLock::release() {
  if (fd_ < 0) return;
  if (made_) {
    // Only while the name is still this file's: its writer may have removed
    // it, and another run made a file of that name since.
    struct stat held {};
    struct stat named {};
    // Size 0 means nothing was written. The unlink comes before the close, while the lock is still
    // held.
    if (::fstat(fd_, &held) == 0 && held.st_size == 0 && ::stat(made_->c_str(), &named) == 0 &&
        named.st_ino == held.st_ino && named.st_dev == held.st_dev)
      ::unlink(made_->c_str());
    made_.reset();
  }
  ::close(std::exchange(fd_, -1));
}

void CaptureTargets::lock(const std::optional<std::filesystem::path>& recording_dir,
                          const std::optional<std::filesystem::path>& video_file) {
  if (recording_dir) {
    std::string error;
    switch (recording_.lock_folder(*recording_dir, error)) {
      case CaptureLock::Taken::locked:
        break;
      case CaptureLock::Taken::in_use:
        exit_with_failure("the recording folder " + recording_dir->string() + " is in use by another run");
      case CaptureLock::Taken::failed:
        capture_failed({"recording", *recording_dir, error});
    }
  }
  if (video_file && !video_.lock_file(*video_file))
    exit_with_failure("the video file " + video_file->string() + " is in use by another run");
}

void CaptureTargets::release() {
  video_.release();
  recording_.release();
}
