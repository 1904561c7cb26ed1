#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gfx/work_buffer.h"
#include "platform/capture/recorder.h"
#include "platform/screen/dac.h"

// A picture's PNG into memory (png holds it and nothing else); false with the cause in error.
using PngEncoder = bool (*)(const WorkBuffer& screen, const DacTable& dac, std::vector<uint8_t>& png,
                            std::string& error);

// This build's encoder for worker threads. png_writer.cpp sets libpng's before main; a build
// without libpng (the browser's) has none, and its recording writes each picture at its refresh.
void set_png_encoder(PngEncoder encoder);
PngEncoder png_encoder();

// PNG files encoded on worker threads and written by one writer thread strictly in the order they
// were added: what is on disk is always every file up to some point, each complete. At most
// `capacity` files are in flight (their pictures and encodings); an add waits for room. Once a file
// cannot be written nothing more is.
class PngPipeline {
 public:
  PngPipeline(PngEncoder encoder, int workers, int capacity);
  // Stops after the file being written: what is still queued is dropped.
  ~PngPipeline();
  PngPipeline(const PngPipeline&) = delete;
  PngPipeline& operator=(const PngPipeline&) = delete;

  // The PNG of this picture as the file at path.
  void add_picture(const std::filesystem::path& path, const WorkBuffer& screen, const DacTable& dac);
  // The bytes of the last picture added, again, as the file at path (after at least one picture).
  void add_copy(const std::filesystem::path& path);

  // The first file that could not be written and why, once the writer has come to it.
  std::optional<CaptureError> failure();
  // How many of the files added are whole under their names: always the first ones.
  uint64_t written();
  // Writes all that was added, then stops the threads; the first failure.
  std::optional<CaptureError> finish();

 private:
  enum class Stage { free, to_encode, encoding, to_write };
  struct Slot {
    Stage stage = Stage::free;
    bool copy = false;
    std::filesystem::path path;
    WorkBuffer screen;
    DacTable dac{};
    std::vector<uint8_t> png;
    bool encoded = false;
    std::string error;  // why it was not
  };
  enum class Ending { none, drain, drop };

  Slot& slot(uint64_t sequence) { return slots_[sequence % slots_.size()]; }
  Slot* claim(std::unique_lock<std::mutex>& lock);
  void stop(Ending ending);
  void encode_pictures();
  void write_files();

  const PngEncoder encoder_;
  std::mutex mutex_;
  std::condition_variable room_;   // the producer: a slot is free
  std::condition_variable work_;   // the workers: a picture to encode, or the end
  std::condition_variable ready_;  // the writer: the next file is ready, or the end
  std::vector<Slot> slots_;
  std::deque<Slot*> to_encode_;  // in the order added
  uint64_t added_ = 0;           // the files added
  uint64_t written_ = 0;         // the files the writer is done with
  Ending ending_ = Ending::none;
  std::optional<CaptureError> failure_;
  std::vector<std::thread> threads_;  // the workers, then the writer
};
