#include "platform/capture/recorder.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/capture/png_writer.h"
#include "platform/exit/exit.h"
#include "platform/screen/dac.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"
#include "platform/time/time_model.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

struct RecorderState {
  std::optional<std::filesystem::path> dir;
  std::unique_ptr<FILE, FileCloser> csv;
  int64_t next_frame = 0;
  int scene = 0;
  int64_t scene_frame = 0;
  OrderProbe probe = nullptr;
  // The last frame's file and what it shows: a refresh that shows the same
  // gets a copy of that file instead of a new encoding.
  std::optional<std::filesystem::path> last_frame;
  WorkBuffer last_screen;
  DacTable last_dac{};
};

RecorderState recorder;

std::filesystem::path csv_path() { return *recorder.dir / "frames.csv"; }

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

bool same_as_last_frame() {
  return recorder.last_frame &&
         std::memcmp(vga_screen.bytes.data(), recorder.last_screen.bytes.data(), picture_bytes) == 0 &&
         std::memcmp(dac_table().data(), recorder.last_dac.data(), sizeof(DacTable)) == 0;
}

void write_frame(const std::filesystem::path& path) {
  if (same_as_last_frame()) {
    std::error_code error;
    std::filesystem::copy_file(*recorder.last_frame, path, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) recording_failed(path, error.message());
  } else {
    std::string error;
    if (!write_indexed_png(path, vga_screen, dac_table(), error)) recording_failed(path, error);
    recorder.last_screen = vga_screen;
    recorder.last_dac = dac_table();
  }
  recorder.last_frame = path;
}

}  // namespace

void recorder_start(const std::filesystem::path& dir) {
  // A recording that starts during the show keeps the order probe set before it.
  const OrderProbe probe = recorder.probe;
  reset_recorder();
  recorder.probe = probe;
  recorder.dir = dir;
  make_directory(dir);
  make_directory(dir / "frames");
  recorder.csv.reset(std::fopen(csv_path().c_str(), "w"));
  if (!recorder.csv) recording_failed(csv_path(), std::strerror(errno));
  if (std::fputs("frame,time_s,scene,scene_frame,order,ticks\n", recorder.csv.get()) < 0) {
    recording_failed(csv_path(), std::strerror(errno));
  }
}

std::optional<std::filesystem::path> recording_dir() { return recorder.dir; }

void recorder_at_refresh(int64_t refresh) {
  if (!recorder.csv) return;
  const int order = recorder.probe != nullptr ? recorder.probe() : -1;
  const uint32_t ticks = tick_counter.load();
  const int64_t frame = recorder.next_frame++;
  write_frame(frame_path(frame));
  const int64_t us = time_model::refresh_time_us(refresh);
  if (std::fprintf(recorder.csv.get(),
                   "%" PRId64 ",%" PRId64 ".%06" PRId64 ",%d,%" PRId64 ",%d,%" PRIu32 "\n", frame,
                   us / 1'000'000, us % 1'000'000, recorder.scene, recorder.scene_frame, order, ticks) < 0) {
    recording_failed(csv_path(), std::strerror(errno));
  }
}

void recorder_frame_shown() { ++recorder.scene_frame; }

std::optional<RecordingError> recorder_close() {
  if (!recorder.csv) return std::nullopt;
  FILE* csv = recorder.csv.release();
  const bool written = std::ferror(csv) == 0;
  const int write_errno = errno;
  if (std::fclose(csv) != 0 || !written) {
    return RecordingError{csv_path(), std::strerror(written ? errno : write_errno)};
  }
  return std::nullopt;
}

void reset_recorder() {
  recorder.csv.reset();
  recorder = RecorderState{};
}

void recording_failed(const std::filesystem::path& file, const std::string& cause) {
  // The recording ends here: nothing more is written to it on the way out.
  recorder.csv.reset();
  std::fprintf(stderr, "demo: cannot write the recording file %s: %s\n", file.c_str(), cause.c_str());
  exit_program(1);
}

void recorder_scene_begins(int scene) {
  recorder.scene = scene;
  recorder.scene_frame = 0;
}

void recorder_set_order_probe(OrderProbe probe) { recorder.probe = probe; }
