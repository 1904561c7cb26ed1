#pragma once

#include <array>
#include <cstdint>
#include <optional>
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
#include "platform/machine/previews.h"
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

  // The show's time: ns since it started (every start of the show, a seek's
  // among them, sets the clock to 0), and its length as its music gives it
  // (0 until the music has loaded).
  int64_t show_time() const { return clock_.now(); }
  int64_t show_length() const { return show_length_ns_; }
  void set_show_length(double seconds);
  void expect_scene_start(int scene, double seconds);

  // A seek to show time t (clamped at 0): at the clock's next wait the show
  // starts again inside the program, runs silently in virtual time up to the
  // first refresh at or after t, and goes on from there as the straight run
  // does, in the same window and on the same audio device, paused if it was.
  // Past the end, the show ends as its end does. Nothing while the show is
  // unpaced (virtual time would never move) or ending.
  void seek_to(int64_t t);
  // While paused, the frame a frame's time before the one shown.
  void frame_back();
  // What is heard, never what is recorded: muted or not, and the volume in tenths.
  void toggle_mute();
  void change_volume(int steps);
  // The dialogue's keys: read from the keyboard, and replayed as they were
  // when the show starts again.
  uint8_t read_key();
  // A seek has unwound the show: the machine and, through reset_show, the
  // show's own state are made as they were at the program's start, ready to
  // run the show again up to the seek's moment.
  void restart_show(void (*reset_show)());
  // The timeline's small picture of a moment, once the background has made it.
  std::optional<PreviewPicture> preview_at(int64_t time) const {
    return previews_ ? previews_->picture_at(time) : std::nullopt;
  }
  // Whether the show runs silently up to a later moment.
  bool running_up() const { return go_live_refresh_.has_value(); }
  // Where a seek relative to now starts: the moment a seek asked for in the
  // same instant goes to, else now.
  int64_t seek_base() const { return seek_target_.value_or(show_time()); }

 private:
  void attach();
  void start();
  // A show started later (--from-scene, --at, a seek) goes live at its
  // moment: in real time the window and the audio device take over.
  void go_live();
  void go_live_in_real_time();
  static int exit_code_of(int code);
  void at_virtual_refresh(int64_t refresh);
  void at_hold_changed(ClockHold hold);

  Machine* previous_;
  Options options_;
  Ending ending_;
  Keyboard keyboard_;
  // Declared in the order they are made; the destructor closes them first,
  // in the exit routine's order, and they are destroyed in reverse.
  MachineClock clock_{ending_};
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
  // The refresh a run-up goes live at, whether it is --at's (whose moment may
  // lie past the show's end), and a seek asked for and not yet begun.
  std::optional<int64_t> go_live_refresh_;
  bool start_at_pending_ = false;
  bool from_scene_pending_ = false;
  bool show_ended_ = false;
  std::optional<int64_t> seek_target_;
  bool resume_paused_ = false;
  // When the seek now running up was asked for (the sync log's clock), until its first picture.
  std::optional<int64_t> seek_asked_ns_;
  int64_t seek_moment_ = 0;
  bool window_made_ = false;
  std::vector<uint8_t> dialogue_keys_;
  size_t replayed_keys_ = 0;
  int64_t show_length_ns_ = 0;
  // When each scene began, as far as a run (or a run-up) has come.
  std::array<int64_t, 8> scene_starts_{-1, -1, -1, -1, -1, -1, -1, -1};
  std::unique_ptr<Previews> previews_;
  // In a background run that makes the previews: where they go.
  std::optional<PreviewWriter> preview_writer_;
  // When the frame on the screen came there (or the show went live with it).
  int64_t shown_at_ = 0;
  int volume_tenths_ = 10;
  bool muted_ = false;
};

// Runs the program: parses the command line (--help, --version and usage
// errors end here), sets up signals and the machine, and calls demo_main.
// Every way out of demo_main ends the process through the exit routine; a
// heap shortage becomes run-time error 203. prepare, if given, is done while
// the first key is waited for.
// reset_show makes the show's own state afresh for a seek, which runs
// demo_main again.
int run_machine(int argc, char** argv, void (*demo_main)(), void (*prepare)() = nullptr,
                void (*reset_show)() = nullptr);
