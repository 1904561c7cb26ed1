#pragma once

#include <cstdint>
#include <filesystem>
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

// Creates DIR, DIR/frames (for pictures) and frames.csv with its header.
// workers: the threads that encode the pictures, 0 one per core; with 1 (or
// in a build without an encoder for threads) each is written at its refresh.
void recorder_start(const std::filesystem::path& dir, RecordedFrames frames = RecordedFrames::pictures,
                    int workers = 1);

// Whether a recording is being made (frames are wanted).
bool recorder_is_recording();
// The refresh with this index has come, showing this frame: its picture (or
// CRC-32) and a row of frames.csv.
void recorder_at_refresh(int64_t refresh, const ShownFrame& shown);

// One more frame of the scene is on the screen.
void recorder_frame_shown();

// A scene begins (1 to 7, 0 after the last): its frame count starts again at 0.
void recorder_scene_begins(int scene);

// How the recorder learns the music order at each refresh.
using OrderProbe = int (*)();
void recorder_set_order_probe(OrderProbe probe);

// Writes the frames still in flight and their rows; the first file that
// could not be written.
std::optional<CaptureError> recorder_close();
// Forgets the recording; frames still in flight are dropped (for tests).
void reset_recorder();
