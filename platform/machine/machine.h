#pragma once

#include <vector>

#include "platform/audio/audio_pump.h"
#include "platform/capture/audio_recording.h"
#include "platform/capture/capture_lock.h"
#include "platform/capture/recorder.h"
#include "platform/capture/sync_log.h"
#include "platform/capture/video_capture.h"
#include "platform/console/keyboard.h"
#include "platform/exit/ending.h"
#include "platform/machine/key_script.h"
#include "platform/machine/options.h"
#include "platform/machine/show.h"
#include "platform/screen/figures_text.h"
#include "platform/screen/vga_adapter.h"
#include "platform/time/frame_meter.h"
#include "platform/time/machine_clock.h"

// The machine the show runs on: its clock, its VGA and display, its audio
// output and device, the captures and the key sources, made for the options
// in the constructor and closed in the destructor (or at the program's end)
// in the order the exit routine needs. There is one at a time; the show's
// calls (wait_retrace, delay_ms, tick_counter, vga_screen, the DAC...) reach
// the one that runs. A test makes a fresh one.
class Machine {
 public:
  // Picks the devices and starts the clock (real or virtual, as the options
  // say), with the test keys' script.
  explicit Machine(const Options& options, std::vector<ScriptedKey> keys = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine that runs; there must be one.
  static Machine& current();

  const Options& options() const { return options_; }
  Ending& ending() { return ending_; }
  Keyboard& keyboard() { return keyboard_; }
  MachineClock& clock() { return clock_; }
  VgaAdapter& vga() { return vga_; }
  AudioOutput& audio() { return audio_; }
  Recorder& recorder() { return recorder_; }
  VideoCapture& video() { return video_; }
  SyncLog& sync_log() { return sync_log_; }

  // Starts the recording and the video, as the options ask, at this instant:
  // the program's start, or the beginning of the scene a show starts at.
  void start_capture();

  // Closes the window, the audio device and the recording (its WAV header
  // and frames.csv completed). Idempotent; every end of the program calls it.
  void close();

  // What the show tells the machine, and the figures a viewer calls up.
  void scene_begins(int scene);
  int scene() const { return scene_; }
  void set_heard_probe(HeardProbe probe) { heard_probe_ = probe; }
  HeardPosition music_heard() const { return heard_probe_ ? heard_probe_() : HeardPosition{}; }
  ShowFigures figures();

 private:
  void attach();
  void start();
  // A show started at a later scene goes live in real time at scene N: the
  // window and the audio device take over.
  void go_live_in_real_time();
  void at_virtual_refresh(int64_t refresh);
  void at_hold_changed(ClockHold hold);

  Machine* previous_;
  Options options_;
  Ending ending_;
  Keyboard keyboard_;
  // Declared in the order they are made; the destructor closes them first,
  // in the exit routine's order, and they are destroyed in reverse.
  MachineClock clock_;
  VgaAdapter vga_{clock_};
  AudioOutput audio_{clock_};
  // Held from the start to the end, beyond the captures in it.
  CaptureTargets capture_targets_;
  AudioRecording audio_recording_;
  Recorder recorder_;
  VideoCapture video_;
  SyncLog sync_log_;
  KeyScript key_script_;
  FrameMeter frame_meter_;
  int scene_ = 0;
  HeardProbe heard_probe_ = nullptr;
  bool closed_ = false;
};

// Runs the program: parses the command line (--help, --version and usage
// errors end here), sets up signals and the machine, and calls demo_main.
// Every way out of demo_main ends the process through the exit routine; a
// heap shortage becomes run-time error 203. prepare, if given, is done while
// the first key is waited for.
int run_machine(int argc, char** argv, void (*demo_main)(), void (*prepare)() = nullptr);
