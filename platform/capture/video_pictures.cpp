/*
 * Hands pictures from the calling thread to one encoding thread through a fixed ring of slots.
 * add() and repeat() claim the slot behind the last queued one and then count it as queued;
 * encode_pictures() works from the front. mutex_ guards the ring's indices, the ending and the
 * failure, while copying and encoding run unlocked.
 */
#include "platform/capture/video_pictures.h"

#include <utility>

#include "platform/screen/screen_rgb.h"

VideoPictures::VideoPictures(VideoEncoder& encoder, VideoScaler scaler, int capacity)
    : encoder_(encoder), scaler_(std::move(scaler)), slots_(static_cast<size_t>(capacity)) {
  // Started in the body, once the members the loop uses are built.
  thread_ = std::thread([this] { encode_pictures(); });
}

VideoPictures::~VideoPictures() { stop(Ending::drop); }

void VideoPictures::add(const WorkBuffer& screen, const DacTable& dac, int64_t count) {
  std::unique_lock lock(mutex_);
  Picture* const picture = claim(lock);
  // After a failure the picture is silently discarded; the caller learns why from failure() or
  // finish().
  if (picture == nullptr) return;
  // A free slot is the caller's alone until it is queued.
  lock.unlock();
  picture->repeat = false;
  picture->screen = screen;
  picture->dac = dac;
  picture->count = count;
  lock.lock();
  add_claimed();
}

void VideoPictures::repeat(int64_t count) {
  std::unique_lock lock(mutex_);
  Picture* const picture = claim(lock);
  if (picture == nullptr) return;
  picture->repeat = true;
  picture->count = count;
  add_claimed();
}

VideoPictures::Picture* VideoPictures::claim(std::unique_lock<std::mutex>& lock) {
  room_.wait(lock, [&] { return failure_ || queued_ < slots_.size(); });
  // With 4 slots, first_ 3 and queued_ 2, the free slot is (3 + 2) % 4 = 1. Taking a picture off
  // raises first_ and lowers queued_, so this slot stays the same while add() fills it unlocked.
  return failure_ ? nullptr : &slots_[(first_ + queued_) % slots_.size()];
}

void VideoPictures::add_claimed() {
  ++queued_;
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
    // A drain may still become a drop, but not the reverse.
    if (ending_ != Ending::drop) ending_ = ending;
  }
  work_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void VideoPictures::encode_pictures() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return queued_ > 0 || ending_ != Ending::none; });
    // A drain encodes what is queued; a drop leaves it.
    if (ending_ == Ending::drop || queued_ == 0) return;
    // The first stays queued, so that the caller cannot reuse its slot, until it is encoded.
    const Picture& picture = slots_[first_];
    lock.unlock();
    std::string error;
    int64_t left = picture.count;
    bool encoded = true;
    if (!picture.repeat) {
      encoded = encoder_.write_picture(scaler_.draw(picture.screen, argb_palette(picture.dac)), error);
      --left;
    }
    // A new picture with count 3 is written once and repeated twice.
    for (; encoded && left > 0; --left) encoded = encoder_.repeat_picture(error);
    lock.lock();
    first_ = (first_ + 1) % slots_.size();
    --queued_;
    room_.notify_one();
    if (!encoded) {
      failure_ = error;
      room_.notify_all();
      return;
    }
  }
}
