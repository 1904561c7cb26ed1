#pragma once

#include <filesystem>
#include <optional>
#include <string>

// One run per capture target. Two runs recording into one folder or writing
// one video would interleave their bytes in the same files, and both would
// end as if all were well: each target is locked for the run that has it
// (flock(2), advisory), and the system lets go of it when the process ends
// however it ends, so that a killed run never blocks the next.
class CaptureLock {
 public:
  CaptureLock() = default;
  ~CaptureLock() { release(); }
  CaptureLock(const CaptureLock&) = delete;
  CaptureLock& operator=(const CaptureLock&) = delete;

  enum class Taken { locked, in_use, failed };
  // Locks the folder, made first if missing; `failed` with the cause in error.
  Taken lock_folder(const std::filesystem::path& dir, std::string& error);
  // Locks the file, made empty if missing and never emptied here. False
  // when another run holds it. A file that is not a regular one (a device) or
  // cannot be opened is not locked: its writer says what it makes of it.
  bool lock_file(const std::filesystem::path& file);
  // Lets go of the lock; a file this lock made that is still empty goes too.
  void release();

 private:
  int fd_ = -1;
  std::optional<std::filesystem::path> made_;
};

// The locks of a run's capture targets: the recording's folder (--record or
// --record-index) and the video's file.
class CaptureTargets {
 public:
  // Locks each that is given. One that another run holds, or a folder that
  // cannot be made, ends the program with exit code 1 and a message naming
  // it, before anything in it is touched.
  void lock(const std::optional<std::filesystem::path>& recording_dir,
            const std::optional<std::filesystem::path>& video_file);
  void release();

 private:
  CaptureLock recording_;
  CaptureLock video_;
};
