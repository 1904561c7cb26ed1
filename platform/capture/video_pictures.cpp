#include "platform/capture/video_pictures.h"

#include <utility>

#include "platform/screen/screen_rgb.h"

VideoPictures::VideoPictures(VideoEncoder& encoder, VideoScaler scaler, int capacity)
    : encoder_(encoder), scaler_(std::move(scaler)), capacity_(static_cast<size_t>(capacity)) {
  thread_ = std::thread([this] { encode_pictures(); });
}

VideoPictures::~VideoPictures() { stop(Ending::drop); }

void VideoPictures::add(const WorkBuffer& screen, const DacTable& dac, int64_t count) {
  push(Picture{false, screen, dac, count});
}

void VideoPictures::repeat(int64_t count) {
  Picture picture;
  picture.repeat = true;
  picture.count = count;
  push(std::move(picture));
}

void VideoPictures::push(Picture picture) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return failure_ || queue_.size() < capacity_; });
  if (failure_) return;
  queue_.push_back(std::move(picture));
  work_.notify_one();
}

std::optional<std::string> VideoPictures::failure() {
  const std::lock_guard lock(mutex_);
  return failure_;
}

std::optional<std::string> VideoPictures::finish() {
  stop(Ending::drain);
  return failure();
}

void VideoPictures::stop(Ending ending) {
  {
    const std::lock_guard lock(mutex_);
    if (ending_ != Ending::drop) ending_ = ending;
  }
  work_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void VideoPictures::encode_pictures() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return !queue_.empty() || ending_ != Ending::none; });
    // A drain encodes what is queued; a drop leaves it.
    if (ending_ == Ending::drop || queue_.empty()) return;
    // The front stays queued, so that the caller's copy cannot overwrite it, until it is encoded.
    Picture& picture = queue_.front();
    lock.unlock();
    std::string error;
    int64_t left = picture.count;
    bool encoded = true;
    if (!picture.repeat) {
      encoded = encoder_.write_picture(scaler_.draw(picture.screen, argb_palette(picture.dac)), error);
      --left;
    }
    for (; encoded && left > 0; --left) encoded = encoder_.repeat_picture(error);
    lock.lock();
    queue_.pop_front();
    room_.notify_one();
    if (!encoded) {
      failure_ = error;
      room_.notify_all();
      return;
    }
  }
}
