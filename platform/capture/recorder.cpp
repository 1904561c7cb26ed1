#include "platform/capture/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/capture/frame_crc.h"
#include "platform/capture/png_pipeline.h"
#include "platform/capture/png_writer.h"
#include "platform/exit/exit.h"
#include "platform/screen/frame.h"
#include "platform/time/clock.h"
#include "platform/time/time_model.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

struct RecorderState {
  std::optional<std::filesystem::path> dir;
  RecordedFrames frames = RecordedFrames::pictures;
  std::unique_ptr<FILE, FileCloser> csv;
  std::unique_ptr<FILE, FileCloser> crcs;
  int64_t next_frame = 0;
  int scene = 0;
  int64_t scene_frame = 0;
  OrderProbe probe = nullptr;
  // The last frame's file and the number of the frame it shows: a refresh
  // that shows the same gets a copy of that file instead of a new encoding.
  std::optional<std::filesystem::path> last_frame;
  uint64_t last_number = 0;
  // The pictures' encoders and writer, when they run on threads.
  std::unique_ptr<PngPipeline> pipeline;
};

// A few frames in flight for each worker: enough to keep them busy through
// a run of repeated frames, few enough to bound the memory.
constexpr int frames_in_flight_per_worker = 4;

RecorderState recorder;

std::filesystem::path csv_path() { return *recorder.dir / "frames.csv"; }
std::filesystem::path crcs_path() { return *recorder.dir / "frames.crc32"; }

void make_directory(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) recording_failed(dir, error.message());
}

std::filesystem::path frame_path(int64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "%06" PRId64 ".png", frame);
  return *recorder.dir / "frames" / name;
}

bool same_as_last_frame(const ShownFrame& shown) {
  return recorder.last_frame && shown.number == recorder.last_number;
}

void write_frame(const std::filesystem::path& path, const ShownFrame& shown) {
  const bool same = same_as_last_frame(shown);
  recorder.last_number = shown.number;
  if (recorder.pipeline) {
    if (same) {
      recorder.pipeline->add_copy(path);
    } else {
      recorder.pipeline->add_picture(path, shown.frame.screen, shown.frame.dac);
    }
    recorder.last_frame = path;
    // A file that failed on the writer's thread ends the program here, on this one.
    if (std::optional<RecordingError> failure = recorder.pipeline->failure()) {
      recording_failed(failure->file, failure->cause);
    }
    return;
  }
  if (same) {
    std::error_code error;
    std::filesystem::copy_file(*recorder.last_frame, path, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) recording_failed(path, error.message());
  } else {
    std::string error;
    if (!write_indexed_png(path, shown.frame.screen, shown.frame.dac, error)) recording_failed(path, error);
  }
  recorder.last_frame = path;
}

// A file of the recording with nothing in it yet.
std::unique_ptr<FILE, FileCloser> create(const std::filesystem::path& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "w"));
  if (!file) recording_failed(path, std::strerror(errno));
  return file;
}

// Completes one of the recording's text files; the error, if any.
std::optional<RecordingError> complete(std::unique_ptr<FILE, FileCloser>& file,
                                       const std::filesystem::path& path) {
  if (!file) return std::nullopt;
  FILE* f = file.release();
  const bool written = std::ferror(f) == 0;
  const int write_errno = errno;
  if (std::fclose(f) != 0 || !written)
    return RecordingError{path, std::strerror(written ? errno : write_errno)};
  return std::nullopt;
}

// The pictures' threads, when there are to be more than one and this build
// can encode on them.
void start_pipeline(int workers) {
  if (workers == 0) workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const PngEncoder encoder = png_encoder();
  if (workers <= 1 || encoder == nullptr) return;
  try {
    recorder.pipeline =
        std::make_unique<PngPipeline>(encoder, workers, workers * frames_in_flight_per_worker);
  } catch (const std::system_error&) {
    // No threads to be had: each picture is written at its refresh, as with one worker.
  }
}

}  // namespace

void recorder_start(const std::filesystem::path& dir, RecordedFrames frames, int workers) {
  // A recording that starts during the show keeps the order probe set before it.
  const OrderProbe probe = recorder.probe;
  reset_recorder();
  recorder.probe = probe;
  recorder.dir = dir;
  recorder.frames = frames;
  make_directory(dir);
  if (frames == RecordedFrames::pictures) make_directory(dir / "frames");
  recorder.csv = create(csv_path());
  if (frames == RecordedFrames::crcs) recorder.crcs = create(crcs_path());
  if (std::fputs("frame,time_s,scene,scene_frame,order,ticks\n", recorder.csv.get()) < 0) {
    recording_failed(csv_path(), std::strerror(errno));
  }
  if (frames == RecordedFrames::pictures) start_pipeline(workers);
}

bool recorder_is_recording() { return recorder.csv != nullptr; }

void recorder_at_refresh(int64_t refresh, const ShownFrame& shown) {
  if (!recorder.csv) return;
  const int order = recorder.probe != nullptr ? recorder.probe() : -1;
  const uint32_t ticks = tick_counter.load();
  const int64_t frame = recorder.next_frame++;
  if (recorder.frames == RecordedFrames::pictures) {
    write_frame(frame_path(frame), shown);
  } else if (std::fprintf(recorder.crcs.get(), "%08" PRIx32 "\n",
                          frame_crc(shown.frame.screen, shown.frame.dac)) < 0) {
    recording_failed(crcs_path(), std::strerror(errno));
  }
  const int64_t us = time_model::refresh_time_us(refresh);
  if (std::fprintf(recorder.csv.get(),
                   "%" PRId64 ",%" PRId64 ".%06" PRId64 ",%d,%" PRId64 ",%d,%" PRIu32 "\n", frame,
                   us / 1'000'000, us % 1'000'000, recorder.scene, recorder.scene_frame, order, ticks) < 0) {
    recording_failed(csv_path(), std::strerror(errno));
  }
}

void recorder_frame_shown() { ++recorder.scene_frame; }

std::optional<RecordingError> recorder_close() {
  if (!recorder.dir) return std::nullopt;
  std::optional<RecordingError> frames_failure;
  if (recorder.pipeline) {
    frames_failure = recorder.pipeline->finish();
    recorder.pipeline.reset();
  }
  const std::optional<RecordingError> crcs_failure = complete(recorder.crcs, crcs_path());
  const std::optional<RecordingError> csv_failure = complete(recorder.csv, csv_path());
  if (frames_failure) return frames_failure;
  return csv_failure ? csv_failure : crcs_failure;
}

void reset_recorder() {
  recorder.pipeline.reset();
  recorder.csv.reset();
  recorder.crcs.reset();
  recorder = RecorderState{};
}

void recording_failed(const std::filesystem::path& file, const std::string& cause) {
  // The recording ends here: nothing more is written to it on the way out,
  // and no thread writes once the process ends.
  recorder.pipeline.reset();
  recorder.csv.reset();
  recorder.crcs.reset();
  std::fprintf(stderr, "demo: cannot write the recording file %s: %s\n", file.c_str(), cause.c_str());
  exit_program(1);
}

void recorder_scene_begins(int scene) {
  recorder.scene = scene;
  recorder.scene_frame = 0;
}

void recorder_set_order_probe(OrderProbe probe) { recorder.probe = probe; }
