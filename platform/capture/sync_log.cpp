#include "platform/capture/sync_log.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/time/clock_control.h"

namespace {

int64_t monotonic_ns() {
  // steady_clock is CLOCK_MONOTONIC here, the clock the bench's stamps use.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool SyncLog::open(const std::filesystem::path& file, std::string& error) {
  file_.reset(std::fopen(file.c_str(), "w"));
  if (!file_) {
    error = std::strerror(errno);
    return false;
  }
  waiting_scene_ = 0;
  scene_ = 0;
  return true;
}

void SyncLog::scene_begins(int scene) {
  if (!file_ || clock_is_virtual()) return;
  if (scene_ != 0 && frames_ > 0) {
    std::fprintf(file_.get(), "frames %d %lld %lld\n", scene_, static_cast<long long>(frames_),
                 static_cast<long long>(last_frame_ns_));
    std::fflush(file_.get());
  }
  scene_ = scene;
  frames_ = 0;
  waiting_scene_ = scene;
}

void SyncLog::frame_shown() {
  if (!file_ || scene_ == 0 || clock_is_virtual()) return;
  const int64_t ns = monotonic_ns();
  ++frames_;
  last_frame_ns_ = ns;
  if (waiting_scene_ == 0) return;
  std::fprintf(file_.get(), "scene %d %lld\n", waiting_scene_, static_cast<long long>(ns));
  std::fflush(file_.get());
  waiting_scene_ = 0;
}

int64_t SyncLog::now_ns() { return monotonic_ns(); }

void SyncLog::seek_shown(int64_t target_ns, int64_t asked_ns) {
  if (!file_) return;
  std::fprintf(file_.get(), "seek %lld %lld %lld\n", static_cast<long long>(target_ns),
               static_cast<long long>(asked_ns), static_cast<long long>(monotonic_ns()));
  std::fflush(file_.get());
}
