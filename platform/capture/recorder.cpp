#include "platform/capture/recorder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/capture/capture_file.h"
#include "platform/capture/frame_crc.h"
#include "platform/capture/png_pipeline.h"
#include "platform/capture/png_writer.h"
#include "platform/screen/frame.h"
#include "platform/time/clock.h"
#include "platform/time/time_model.h"

namespace {}  // namespace

struct RecorderState {
  std::optional<std::filesystem::path> dir;
  RecordedFrames frames = RecordedFrames::pictures;
  CaptureFile csv;
  CaptureFile crcs;
  int64_t next_frame = 0;    // the frames added
  int64_t rows_written = 0;  // the rows in frames.csv
  // The rows of frames whose PNGs are whole, held to be written a few at a
  // time: those of frames rows_written to rows_written + ready_count - 1.
  std::string ready_rows;
  int64_t ready_count = 0;
  // With a pipeline, a frame's row waits here until its PNG is whole: the
  // rows of the frames after those.
  std::deque<std::string> pending_rows;
  int scene = 0;
  int64_t scene_frame = 0;
  OrderProbe probe = nullptr;
  // The number of the frame the last one showed: a refresh that shows the
  // same gets that file's bytes again instead of a new encoding.
  bool any_frame = false;
  uint64_t last_number = 0;
  // The CRC of that frame, in an index: a refresh that shows it again is not summed again.
  uint32_t last_crc = 0;
  // The last PNG, when each is written at its refresh.
  std::vector<uint8_t> last_png;
  // The pictures' encoders and writer, when they run on threads.
  std::unique_ptr<PngPipeline> pipeline;
  // The first file of the recording that could not be written.
  std::optional<CaptureError> failure;
};

namespace {

// A few frames in flight for each worker: enough to keep them busy through
// a run of repeated frames, few enough to bound the memory.
constexpr int frames_in_flight_per_worker = 4;
// The rows of frames.csv go out in blocks of about this size (two seconds of show).
constexpr size_t rows_block_bytes = 4096;

std::filesystem::path csv_path(RecorderState& recorder) { return *recorder.dir / "frames.csv"; }
std::filesystem::path crcs_path(RecorderState& recorder) { return *recorder.dir / "frames.crc32"; }

CaptureError error_in(const std::filesystem::path& file, const std::string& cause) {
  return CaptureError{"recording", file, cause};
}

// The recording cannot go on: it stops here, and the program ends.
[[noreturn]] void fail(RecorderState& recorder, const CaptureError& error) {
  if (!recorder.failure) recorder.failure = error;
  capture_failed(error);
}

void make_directory(RecorderState& recorder, const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) fail(recorder, error_in(dir, error.message()));
}

std::filesystem::path frame_path(RecorderState& recorder, int64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "%06" PRId64 ".png", frame);
  return *recorder.dir / "frames" / name;
}

bool same_as_last_frame(RecorderState& recorder, const ShownFrame& shown) {
  return recorder.any_frame && shown.number == recorder.last_number;
}

void remember_frame(RecorderState& recorder, const ShownFrame& shown) {
  recorder.any_frame = true;
  recorder.last_number = shown.number;
}

// The frame's PNG: on the pipeline's threads, or here and now.
void write_frame(RecorderState& recorder, const std::filesystem::path& path, const ShownFrame& shown) {
  const bool same = same_as_last_frame(recorder, shown);
  if (recorder.pipeline) {
    if (same) {
      recorder.pipeline->add_copy(path);
    } else {
      recorder.pipeline->add_picture(path, shown.frame.screen, shown.frame.dac);
      remember_frame(recorder, shown);
    }
    return;
  }
  std::string error;
  if (!same) {
    if (!encode_indexed_png(shown.frame.screen, shown.frame.dac, recorder.last_png, error))
      fail(recorder, error_in(path, error));
    remember_frame(recorder, shown);
  }
  if (!write_whole_file(path, recorder.last_png, error)) fail(recorder, error_in(path, error));
}

// The next row of frames.csv, whole or not at all.
std::optional<CaptureError> append_row(RecorderState& recorder, const std::string& row) {
  std::string error;
  if (!recorder.csv.append(row, error)) return error_in(csv_path(recorder), error);
  ++recorder.rows_written;
  return std::nullopt;
}

// The rows held go to frames.csv; where they do not all fit, as many as do.
std::optional<CaptureError> write_ready_rows(RecorderState& recorder) {
  std::string error;
  if (recorder.ready_count == 0) return std::nullopt;
  std::optional<CaptureError> failure;
  if (recorder.csv.append(recorder.ready_rows, error)) {
    recorder.rows_written += recorder.ready_count;
  } else {
    for (size_t at = 0; at < recorder.ready_rows.size();) {
      const size_t end = recorder.ready_rows.find('\n', at) + 1;
      failure = append_row(recorder, recorder.ready_rows.substr(at, end - at));
      if (failure) break;
      at = end;
    }
  }
  recorder.ready_rows.clear();
  recorder.ready_count = 0;
  return failure;
}

// The row of a frame whose PNG is whole.
std::optional<CaptureError> ready_row(RecorderState& recorder, const std::string& row) {
  recorder.ready_rows += row;
  ++recorder.ready_count;
  return recorder.ready_rows.size() >= rows_block_bytes ? write_ready_rows(recorder) : std::nullopt;
}

// The rows of the first `whole` frames, whose PNGs the pipeline has made whole.
std::optional<CaptureError> ready_rows_of_whole_frames(RecorderState& recorder, uint64_t whole) {
  while (!recorder.pending_rows.empty() &&
         recorder.rows_written + recorder.ready_count < static_cast<int64_t>(whole)) {
    if (std::optional<CaptureError> failure = ready_row(recorder, recorder.pending_rows.front()))
      return failure;
    recorder.pending_rows.pop_front();
  }
  return std::nullopt;
}

// A file of the recording with nothing in it yet.
void create(RecorderState& recorder, CaptureFile& file, const std::filesystem::path& path) {
  std::string error;
  if (!file.create(path, error)) fail(recorder, error_in(path, error));
}

// The pictures' threads, when there are to be more than one and this build
// can encode on them.
void start_pipeline(RecorderState& recorder, int workers) {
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

// Whether a name in DIR/frames is one of a recording's frames, whole or partial.
bool is_frame_name(const std::string& name) {
  size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  const std::string rest = name.substr(digits);
  return digits >= 6 && (rest == ".png" || rest == partial_name(".png").string());
}

// An earlier recording in DIR goes as a whole, so that all there is of a
// recording there is this run's: its frames, frames.csv, frames.crc32 and
// audio.wav, of either kind of recording. Nothing else in DIR is touched.
void remove_earlier_recording(RecorderState& recorder, const std::filesystem::path& dir) {
  std::error_code error;
  for (const char* name : {"frames.csv", "frames.crc32", "audio.wav"}) {
    std::filesystem::remove(dir / name, error);
    if (error) fail(recorder, error_in(dir / name, error.message()));
  }
  const std::filesystem::path frames = dir / "frames";
  if (!std::filesystem::is_directory(frames, error)) return;
  // Listed first, removed after: a folder is not changed while it is read.
  std::vector<std::filesystem::path> earlier;
  for (std::filesystem::directory_iterator entry(frames, error), end; !error && entry != end;
       entry.increment(error)) {
    if (is_frame_name(entry->path().filename().string())) earlier.push_back(entry->path());
  }
  if (error) fail(recorder, error_in(frames, error.message()));
  for (const std::filesystem::path& frame : earlier) {
    std::filesystem::remove(frame, error);
    if (error) fail(recorder, error_in(frame, error.message()));
  }
}

// A frame whose row is not in frames.csv goes, so that every frame left has its row.
void remove_frames_without_rows(RecorderState& recorder) {
  if (recorder.frames != RecordedFrames::pictures) return;
  std::error_code ignored;
  for (int64_t frame = recorder.rows_written; frame < recorder.next_frame; ++frame) {
    std::filesystem::remove(frame_path(recorder, frame), ignored);
    std::filesystem::remove(partial_name(frame_path(recorder, frame)), ignored);
  }
}

}  // namespace

void Recorder::start(const std::filesystem::path& dir, RecordedFrames frames, int workers) {
  RecorderState& recorder = *state_;
  // A recording that starts during the show keeps the order probe set before it.
  // The show's account goes on: a recording begun mid-scene numbers its frames as the scene does.
  const OrderProbe probe = recorder.probe;
  const int scene = recorder.scene;
  const int64_t scene_frame = recorder.scene_frame;
  recorder.pipeline.reset();
  recorder = RecorderState{};
  recorder.probe = probe;
  recorder.scene = scene;
  recorder.scene_frame = scene_frame;
  recorder.dir = dir;
  recorder.frames = frames;
  make_directory(recorder, dir);
  remove_earlier_recording(recorder, dir);
  if (frames == RecordedFrames::pictures) make_directory(recorder, dir / "frames");
  create(recorder, recorder.csv, csv_path(recorder));
  if (frames == RecordedFrames::crcs) create(recorder, recorder.crcs, crcs_path(recorder));
  std::string error;
  if (!recorder.csv.append("frame,time_s,scene,scene_frame,order,ticks\n", error))
    fail(recorder, error_in(csv_path(recorder), error));
  if (frames == RecordedFrames::pictures) start_pipeline(recorder, workers);
}

bool Recorder::is_recording() const { return state_->csv.is_open(); }

void Recorder::at_refresh(int64_t refresh, const ShownFrame& shown) {
  RecorderState& recorder = *state_;
  if (!recorder.csv.is_open() || recorder.failure) return;
  const int order = recorder.probe != nullptr ? recorder.probe() : -1;
  const uint32_t ticks = tick_counter.load();
  const int64_t frame = recorder.next_frame++;
  const int64_t us = time_model::refresh_time_us(refresh);
  char row[128];
  std::snprintf(row, sizeof row, "%" PRId64 ",%" PRId64 ".%06" PRId64 ",%d,%" PRId64 ",%d,%" PRIu32 "\n",
                frame, us / 1'000'000, us % 1'000'000, recorder.scene, recorder.scene_frame, order, ticks);
  if (recorder.frames == RecordedFrames::crcs) {
    if (!same_as_last_frame(recorder, shown)) {
      recorder.last_crc = frame_crc(shown.frame.screen, shown.frame.dac);
      remember_frame(recorder, shown);
    }
    char line[16];
    std::snprintf(line, sizeof line, "%08" PRIx32 "\n", recorder.last_crc);
    std::string error;
    const uint64_t crcs_before = recorder.crcs.size();
    if (!recorder.crcs.append(line, error)) fail(recorder, error_in(crcs_path(recorder), error));
    if (std::optional<CaptureError> failure = append_row(recorder, row)) {
      // The CRC goes with its row.
      recorder.crcs.cut(crcs_before, error);
      fail(recorder, *failure);
    }
    return;
  }
  write_frame(recorder, frame_path(recorder, frame), shown);
  if (!recorder.pipeline) {
    if (std::optional<CaptureError> failure = ready_row(recorder, row)) fail(recorder, *failure);
    return;
  }
  recorder.pending_rows.emplace_back(row);
  // A file that failed on the writer's thread ends the program here, on this one.
  if (std::optional<CaptureError> failure = recorder.pipeline->failure()) fail(recorder, *failure);
  if (std::optional<CaptureError> failure =
          ready_rows_of_whole_frames(recorder, recorder.pipeline->written()))
    fail(recorder, *failure);
}

void Recorder::frame_shown() { ++state_->scene_frame; }

std::optional<CaptureError> Recorder::close() {
  RecorderState& recorder = *state_;
  if (!recorder.dir) return std::nullopt;
  // A recording that failed stops at once; else the frames in flight are written.
  uint64_t whole = 0;
  if (recorder.pipeline) {
    if (!recorder.failure) recorder.failure = recorder.pipeline->finish();
    whole = recorder.pipeline->written();
    recorder.pipeline.reset();
  }
  // Every frame made whole before the end keeps its row, unless frames.csv itself failed.
  if (!recorder.failure || recorder.failure->file != csv_path(recorder)) {
    std::optional<CaptureError> failure = ready_rows_of_whole_frames(recorder, whole);
    if (!failure) failure = write_ready_rows(recorder);
    if (!recorder.failure) recorder.failure = failure;
  }
  remove_frames_without_rows(recorder);
  std::string error;
  if (!recorder.crcs.close(error) && !recorder.failure)
    recorder.failure = error_in(crcs_path(recorder), error);
  if (!recorder.csv.close(error) && !recorder.failure) recorder.failure = error_in(csv_path(recorder), error);
  recorder.dir.reset();
  return recorder.failure;
}

Recorder::Recorder() : state_(std::make_unique<RecorderState>()) {}

Recorder::~Recorder() = default;

void Recorder::scene_begins(int scene) {
  RecorderState& recorder = *state_;
  recorder.scene = scene;
  recorder.scene_frame = 0;
}

void Recorder::set_order_probe(OrderProbe probe) { state_->probe = probe; }
