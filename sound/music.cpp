/*
 * Takes a scene's music from file to sound through the engine and ends the program when loading
 * fails. The shared sound state carries the channel count, end order and scene start between
 * calls. load_music comes first, then expect_end_order for a scene, then poll_end_order over and
 * over while it waits. Under virtual time each poll is also a look that helps decide whether the
 * awaited order can still be caught.
 */
#include "sound/music.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/console/console.h"
#include "platform/exit/exit.h"
#include "platform/files/files.h"
#include "platform/machine/show.h"
#include "platform/time/clock_control.h"
#include "sound/channel_table.h"
#include "sound/engine.h"
#include "sound/messages.h"
#include "sound/sound_state.h"

// Callers count on this not returning: load_music dereferences the file right after its check. The
// exit code is 0 even though the run failed.
void fatal_error(std::string_view message) {
  console_end_line();
  console_write(message);
  console_end_line();
  exit_program(0);
}

void load_music(std::string_view file_name) {
  SoundState& s = sound_state();
  int open_error = 0;
  s.module_file = DataFile::open(file_name, open_error);
  if (!s.module_file) fatal_error("Module does not exist");
  const uint16_t code = engine_load_module(*s.module_file, 0, s.use_ems, s.module_header);
  if (const auto message = module_error_message(code)) fatal_error(*message);
  const int close_error = s.module_file->close();
  s.module_file.reset();
  set_progress_total(engine_module_seconds());
  if (close_error != 0) runtime_error_stop(close_error, "load_music(" + std::string(file_name) + ")");
  s.channel_count = count_channels(s.module_header);
  // Output comes before music: a changed voice count may reopen it, which clears the order marks
  // and restarts the frame count.
  engine_start_output(static_cast<uint8_t>(s.channel_count), 0);
  engine_start_music();
}

// The driver stays loaded, so another load_music can follow.
void stop_music() {
  engine_stop_music();
  engine_stop_output();
  engine_free_module();
}

void release_sound() { engine_free_driver(); }

// Keeps the longest gap between looks as the frame, and compares where successive passes get their
// first look. With looks every 40 ms and a pass of 10.01 s, the first looks fall at 0 and 30 ms
// into their passes, so the drift is min(30, 10) = 10 ms. The pass must be above zero.
void PassLooks::look(double since, double pass) {
  frame_ = std::max(frame_, since - last_look_);
  last_look_ = since;
  const int index = static_cast<int>(since / pass);
  if (index == pass_index_ && pass_phase_ >= 0) return;
  const double phase = since - index * pass;
  if (pass_phase_ >= 0 && frame_ > 0) {
    // The first looks of two passes lie a whole number of frames and the
    // drift apart, the drift either way round.
    const double moved = std::fmod(std::abs(phase - pass_phase_), frame_);
    drift_ = std::min(moved, frame_ - moved);
  }
  pass_index_ = index;
  pass_phase_ = phase;
}

int PassLooks::passes_needed() const {
  // A drift too small to cover a frame within max_passes gains nothing by waiting; this also keeps
  // zero out of the division below. A 40 ms frame with 10 ms drift needs 4 + 1 = 5 passes, if
  // min_passes is no higher.
  if (frame_ <= 0 || drift_ * max_passes < frame_) return min_passes;
  // Rounded up, short of the last millionth a sum of seconds may carry.
  return std::max(min_passes, static_cast<int>(std::ceil(frame_ / drift_ - 1e-6)) + 1);
}

void expect_end_order(uint16_t end_order) {
  SoundState& s = sound_state();
  s.end_order = end_order;
  s.scene_began_at = engine_seconds_heard();
  s.end_order_seconds = engine_order_seconds(end_order);
  s.looks = PassLooks{};
  // Music without a length has no order to reach: nothing would ever end the
  // scene, not even in a window, where it would only stand there silent.
  if (engine_module_seconds() <= 0) {
    end_stderr_line();
    std::fprintf(stderr, "demo: the music has no length; scene %d would never end, so the run stops here\n",
                 show_scene());
    exit_program(never_ending_exit_code);
  }
  // Zero means never played; a negative time means unknown and gives no warning.
  if (s.end_order_seconds == 0) {
    end_stderr_line();
    std::fprintf(stderr, "demo: the music never plays order %u; scene %d runs until it is stopped\n",
                 unsigned{end_order}, show_scene());
  }
}

uint16_t poll_end_order() {
  const uint16_t order = engine_music_order(255);
  SoundState& s = sound_state();
  // Nobody watches virtual time, nor the silent run-up to a later first scene in a window.
  if (order == s.end_order || !clock_is_virtual()) return order;
  const double pass = engine_module_seconds();
  const double since = engine_seconds_heard() - s.scene_began_at;
  // An order outside the sequence needs no drift reckoning: one full pass settles it.
  if (s.end_order_seconds == 0) {
    if (since > pass) {
      end_stderr_line();
      std::fprintf(stderr,
                   "demo: the music has been through its whole sequence without order %u; scene %d would "
                   "never end, so the run stops here\n",
                   unsigned{s.end_order}, show_scene());
      exit_program(never_ending_exit_code);
    }
    return order;
  }
  s.looks.look(since, pass);
  if (s.looks.passes() >= s.looks.passes_needed()) {
    const std::string how_long =
        s.end_order_seconds > 0
            ? " for " + std::to_string(std::lround(s.end_order_seconds * 1000)) + " ms a pass"
            : "";
    end_stderr_line();
    std::fprintf(stderr,
                 "demo: the music plays order %u%s, but scene %d has looked past it through %d passes and "
                 "would never end, so the run stops here\n",
                 unsigned{s.end_order}, how_long.c_str(), show_scene(), s.looks.passes());
    exit_program(never_ending_exit_code);
  }
  return order;
}
