#pragma once

#include <filesystem>
#include <string>

// A file of a capture that could not be written, and why. `capture` names
// what it belongs to in the message: "recording" (frames.csv, the frames,
// audio.wav) or "video".
struct CaptureError {
  std::string capture;
  std::filesystem::path file;
  std::string cause;
};

// The one end of every capture that fails, during the run or at its close:
// "demo: cannot write the <capture> file <file>: <cause>" for the first
// failure only (what fails after it, on the way out, follows from it), then
// the program ends with exit code 1. Every capture is closed on the way out,
// each as far as it got.
[[noreturn]] void capture_failed(const CaptureError& error);
