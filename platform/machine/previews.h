#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/machine/options.h"
#include "platform/screen/figures_text.h"
#include "platform/screen/preview.h"

// The timeline's small pictures, its chapters and the show's length, made
// once in the background from the show itself (natively a second run of this
// program; none in the browser, whose page makes its own).
class Previews {
 public:
  virtual ~Previews() = default;
  // Starts making them (once; nothing where they cannot be made).
  virtual void start(const Options& options, const std::vector<uint8_t>& dialogue_keys) = 0;
  virtual std::optional<PreviewPicture> picture_at(int64_t time) const = 0;
  // The scenes' starts and the show's length, as far as they are known.
  virtual void fill(ShowFigures& figures) const = 0;
};

// The pipe between the two runs: the variable naming its descriptor, and its
// records, each its kind, its show time, then a picture or a scene's number.
namespace preview_pipe {
constexpr const char* descriptor_variable = "DEMO_PREVIEW_FD";
constexpr char picture_record = 'P';
constexpr char scene_record = 'S';
constexpr char end_record = 'E';
// Whole or not at all (false: the other end has gone).
bool write_all(int fd, const void* from, size_t size);
bool read_exactly(int fd, void* into, size_t size);
}  // namespace preview_pipe

// The background run's side: what it shows, written to the descriptor that
// DEMO_PREVIEW_FD names. A write that fails (the window's run has ended) stops them all.
class PreviewWriter {
 public:
  static std::optional<int> descriptor_from_environment();
  explicit PreviewWriter(int fd) : fd_(fd) {}

  // A refresh of the show: a picture when it reaches the next whole second.
  bool wants_picture(int64_t time) const { return !failed_ && time >= next_; }
  void picture(const Frame& frame, int64_t time);
  void scene_begins(int scene, int64_t time);
  void show_ended(int64_t time);

 private:
  void write_record(char kind, int64_t time, const void* body, size_t size);

  int fd_;
  int64_t next_ = 0;
  bool failed_ = false;
};
