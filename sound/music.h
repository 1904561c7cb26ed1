#pragma once

#include <cstdint>
#include <string_view>

// The exit code of a run in virtual time whose scene can never end.
constexpr int never_ending_exit_code = 7;

// Where a scene's looks at the order fall in the passes of the music. A look
// meets an order that plays for a moment only when it falls in that moment;
// a pass that is not a whole number of the scene's frames moves the looks
// along by the difference, the drift, so in time they fall everywhere. The
// passes they need for that bound a scene in virtual time that has looked
// past its end order: never fewer than min_passes, and only min_passes where
// the looks stand (nearly) still.
class PassLooks {
 public:
  static constexpr int min_passes = 16;
  static constexpr int max_passes = 256;

  // A look `since` seconds after the scene began, in passes of `pass` seconds.
  void look(double since, double pass);
  // The whole passes since the scene began, at the last look.
  int passes() const { return pass_index_; }
  // The passes the looks need to have fallen everywhere in a frame.
  int passes_needed() const;

 private:
  double last_look_ = 0;
  double frame_ = 0;  // the longest time between two looks
  int pass_index_ = 0;
  double pass_phase_ = -1;  // of the first look in the current pass
  double drift_ = 0;        // the move of the first look from one pass to the next
};

// Writes an empty line and the message, then ends the program with exit code 0.
[[noreturn]] void fatal_error(std::string_view message);

// Loads the module, starts the output and the music.
void load_music(std::string_view file_name);

// Stops the music, then the output, then releases the module.
void stop_music();

// Releases the sound driver.
void release_sound();

// The scene now running ends when the music plays end_order. When one pass of
// the music never plays it, says so once on stderr: the scene runs on. Music
// without a length (an empty order sequence) can end no scene: the run ends
// with never_ending_exit_code, in virtual time and in a window alike.
void expect_end_order(uint16_t end_order);

// The order being played, asked by the scene waiting for its end order. In
// virtual time (a window's silent run-up to a later first scene included)
// nobody watches: once the music has been through its whole sequence since
// the scene began and never plays the end order, or the scene has looked past
// it through the passes PassLooks needs, the run ends with
// never_ending_exit_code, every file written complete.
uint16_t poll_end_order();
