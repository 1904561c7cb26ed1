#pragma once

#include <sys/types.h>

#include <array>
#include <mutex>
#include <string>
#include <thread>

#include "platform/machine/previews.h"

// The previews as a second run of this program makes them: headless and in
// virtual time on another core, with the same data, speed and dialogue keys,
// it writes a picture of every second it shows, each scene's start and its
// end to a pipe that a thread of this one reads.
class BackgroundPreviews final : public Previews {
 public:
  // program: what runs in the background, this program itself unless a test says otherwise.
  explicit BackgroundPreviews(std::string program = "/proc/self/exe") : program_(std::move(program)) {}
  ~BackgroundPreviews() override { stop(); }
  BackgroundPreviews(const BackgroundPreviews&) = delete;
  BackgroundPreviews& operator=(const BackgroundPreviews&) = delete;

  void start(const Options& options, const std::vector<uint8_t>& dialogue_keys) override;
  std::optional<PreviewPicture> picture_at(int64_t time) const override;
  void fill(ShowFigures& figures) const override;
  // Ends the background run, if it still runs, and its reader.
  void stop();

 private:
  void read_from(int fd);

  mutable std::mutex mutex_;
  std::vector<PreviewPicture> pictures_;  // in the order of their times
  std::array<int64_t, 8> scene_starts_{-1, -1, -1, -1, -1, -1, -1, -1};
  int64_t length_ = 0;
  std::string program_;
  bool started_ = false;
  pid_t child_ = -1;
  std::thread reader_;
};
