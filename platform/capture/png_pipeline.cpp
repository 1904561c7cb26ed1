#include "platform/capture/png_pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

constinit PngEncoder build_encoder = nullptr;

// strerror's text, from any thread.
std::string cause_of(int error_number) { return std::generic_category().message(error_number); }

}  // namespace

void set_png_encoder(PngEncoder encoder) { build_encoder = encoder; }

PngEncoder png_encoder() { return build_encoder; }

bool write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error) {
  // The mode fopen's "wb" gives, so that every file of a recording is alike.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) {
    error = cause_of(errno);
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t done = ::write(file, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A write that takes nothing without an error would only repeat.
      error = cause_of(done < 0 ? errno : ENOSPC);
      ::close(file);
      return false;
    }
    bytes = bytes.subspan(static_cast<size_t>(done));
  }
  if (::close(file) != 0) {
    error = cause_of(errno);
    return false;
  }
  return true;
}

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

std::optional<RecordingError> PngPipeline::failure() {
  const std::lock_guard lock(mutex_);
  return failure_;
}

std::optional<RecordingError> PngPipeline::finish() {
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
      failure_ = RecordingError{s.path, error};
      work_.notify_all();
      room_.notify_all();
      return;
    }
    s.stage = Stage::free;
    ++written_;
    room_.notify_one();
  }
}
