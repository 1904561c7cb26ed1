#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gfx/work_buffer.h"
#include "platform/capture/video_encoder.h"
#include "platform/capture/video_scale.h"
#include "platform/screen/dac.h"

// The video's pictures scaled, converted and encoded on a thread of their own,
// in the order added, while the show goes on; at most `capacity` wait, and an
// add waits for room. Once one cannot be encoded nothing more is.
//
// The encoder's pictures are this thread's alone from here to finish(); its
// sound stays with the caller (VideoEncoder muxes the two under a lock).
class VideoPictures {
 public:
  VideoPictures(VideoEncoder& encoder, VideoScaler scaler, int capacity);
  // Stops after the picture being encoded: what is still queued is dropped.
  ~VideoPictures();
  VideoPictures(const VideoPictures&) = delete;
  VideoPictures& operator=(const VideoPictures&) = delete;

  // `count` frames (at least one) that show this picture.
  void add(const WorkBuffer& screen, const DacTable& dac, int64_t count);
  // `count` more frames of the last picture added.
  void repeat(int64_t count);

  // The first error, once the thread has met it.
  std::optional<std::string> failure();
  // Encodes all that was added, then stops the thread; the first error.
  std::optional<std::string> finish();

 private:
  struct Picture {
    bool repeat = false;
    WorkBuffer screen;
    DacTable dac{};
    int64_t count = 0;
  };
  enum class Ending { none, drain, drop };

  // The next free slot, once there is one; nullptr after a failure.
  Picture* claim(std::unique_lock<std::mutex>& lock);
  void add_claimed();
  void stop(Ending ending);
  void encode_pictures();

  VideoEncoder& encoder_;
  VideoScaler scaler_;
  std::mutex mutex_;
  std::condition_variable room_;  // the caller: a slot is free
  std::condition_variable work_;  // the thread: a picture, or the end
  // A ring of slots, reused so that no picture costs an allocation: queued_
  // pictures from first_ on, in order.
  std::vector<Picture> slots_;
  size_t first_ = 0;
  size_t queued_ = 0;
  Ending ending_ = Ending::none;
  std::optional<std::string> failure_;
  std::thread thread_;
};
