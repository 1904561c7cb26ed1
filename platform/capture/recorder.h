#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/capture/capture_failure.h"
#include "platform/screen/frame.h"

// The recording (--record DIR): DIR/frames/NNNNNN.png and DIR/frames.csv,
// one of each per refresh while the display is open; or its index
// (--record-index DIR): frames.csv and a CRC-32 per frame.
//
// What is on disk agrees at every instant, so that a run that is killed or
// meets a full disk leaves a recording that holds together: a frame's PNG
// appears under its name only when whole, and its row of frames.csv only
// after it, whole. A recording that fails ends with every row's frame whole
// and no frame without its row.

// What a recording holds besides frames.csv: each refresh's picture as a PNG
// in DIR/frames, or only its CRC-32 (frame_crc) as a line of DIR/frames.crc32.
enum class RecordedFrames { pictures, crcs };

// How the recorder learns the music order at each refresh.
using OrderProbe = int (*)();

struct RecorderState;

// The machine's recording; one at a time (a recording started again starts afresh).
class Recorder {
 public:
  Recorder();
  // Frames still in flight are dropped: the machine closes the recording first.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Creates DIR, DIR/frames (for pictures) and frames.csv with its header.
  // workers: the threads that encode the pictures, 0 one per core; with 1 (or
  // in a build without an encoder for threads) each is written at its refresh.
  void start(const std::filesystem::path& dir, RecordedFrames frames = RecordedFrames::pictures,
             int workers = 1);
  // Whether a recording is being made (frames are wanted).
  bool is_recording() const;
  // The refresh with this index has come, showing this frame: its picture (or
  // CRC-32) and a row of frames.csv.
  void at_refresh(int64_t refresh, const ShownFrame& shown);
  // One more frame of the scene is on the screen.
  void frame_shown();
  // A scene begins (1 to 7, 0 after the last): its frame count starts again at 0.
  void scene_begins(int scene);
  void set_order_probe(OrderProbe probe);
  // Writes the frames still in flight and their rows; the first file that
  // could not be written.
  std::optional<CaptureError> close();

 private:
  std::unique_ptr<RecorderState> state_;
};

// The running machine's recording, for tests that drive it by hand.
void recorder_start(const std::filesystem::path& dir, RecordedFrames frames = RecordedFrames::pictures,
                    int workers = 1);
void recorder_at_refresh(int64_t refresh, const ShownFrame& shown);
std::optional<CaptureError> recorder_close();
