#include "platform/capture/png_pipeline.h"

#include "platform/capture/capture_file.h"

namespace {

constinit PngEncoder build_encoder = nullptr;

}  // namespace

void set_png_encoder(PngEncoder encoder) { build_encoder = encoder; }

PngEncoder png_encoder() { return build_encoder; }

PngPipeline::PngPipeline(PngEncoder encoder, int workers, int capacity)
    : encoder_(encoder), slots_(static_cast<size_t>(capacity)) {
  try {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { encode_pictures(); });
    threads_.emplace_back([this] { write_files(); });
  } catch (...) {
    // The threads already started must not outlive the object that fails to be.
    stop(Ending::drop);
    throw;
  }
}

PngPipeline::~PngPipeline() { stop(Ending::drop); }

PngPipeline::Slot* PngPipeline::claim(std::unique_lock<std::mutex>& lock) {
  room_.wait(lock, [&] { return failure_ || slot(added_).stage == Stage::free; });
  return failure_ ? nullptr : &slot(added_);
}

void PngPipeline::add_picture(const std::filesystem::path& path, const WorkBuffer& screen,
                              const DacTable& dac) {
  std::unique_lock lock(mutex_);
  Slot* const s = claim(lock);
  if (s == nullptr) return;
  // A free slot past the last one added is the producer's alone: no other thread looks at it
  // until it is added.
  lock.unlock();
  s->copy = false;
  s->path = path;
  s->screen = screen;
  s->dac = dac;
  lock.lock();
  s->stage = Stage::to_encode;
  ++added_;
  to_encode_.push_back(s);
  work_.notify_one();
}

void PngPipeline::add_copy(const std::filesystem::path& path) {
  std::unique_lock lock(mutex_);
  Slot* const s = claim(lock);
  if (s == nullptr) return;
  s->copy = true;
  s->path = path;
  s->stage = Stage::to_write;
  ++added_;
  ready_.notify_one();
}

std::optional<CaptureError> PngPipeline::failure() {
  const std::lock_guard lock(mutex_);
  return failure_;
}

uint64_t PngPipeline::written() {
  const std::lock_guard lock(mutex_);
  return written_;
}

std::optional<CaptureError> PngPipeline::finish() {
  stop(Ending::drain);
  return failure();
}

void PngPipeline::stop(Ending ending) {
  {
    const std::lock_guard lock(mutex_);
    if (ending_ != Ending::drop) ending_ = ending;
  }
  work_.notify_all();
  ready_.notify_all();
  room_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void PngPipeline::encode_pictures() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return !to_encode_.empty() || ending_ != Ending::none || failure_; });
    // A drain encodes what is queued; a drop or a failure leaves it.
    if (ending_ == Ending::drop || failure_ || to_encode_.empty()) return;
    Slot* const s = to_encode_.front();
    to_encode_.pop_front();
    s->stage = Stage::encoding;
    lock.unlock();
    s->encoded = encoder_(s->screen, s->dac, s->png, s->error);
    lock.lock();
    s->stage = Stage::to_write;
    ready_.notify_one();
  }
}

void PngPipeline::write_files() {
  std::vector<uint8_t> last;  // the last picture's bytes, for the copies after it
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] {
      return ending_ == Ending::drop || (written_ < added_ && slot(written_).stage == Stage::to_write) ||
             (ending_ == Ending::drain && written_ == added_);
    });
    if (ending_ == Ending::drop || written_ == added_) return;
    // The next file in order is the writer's until it frees the slot.
    Slot& s = slot(written_);
    lock.unlock();
    std::string error;
    bool written = false;
    if (s.copy || s.encoded) {
      if (!s.copy) s.png.swap(last);
      written = write_whole_file(s.path, last, error);
    } else {
      error = s.error;
    }
    lock.lock();
    if (!written) {
      failure_ = CaptureError{"recording", s.path, error};
      work_.notify_all();
      room_.notify_all();
      return;
    }
    s.stage = Stage::free;
    ++written_;
    room_.notify_one();
  }
}
