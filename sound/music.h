#pragma once

#include <cstdint>
#include <string_view>

// The exit code of a run in virtual time whose scene can never end.
constexpr int never_ending_exit_code = 7;

// Writes an empty line and the message, then ends the program with exit code 0.
[[noreturn]] void fatal_error(std::string_view message);

// Loads the module, starts the output and the music.
void load_music(std::string_view file_name);

// Stops the music, then the output, then releases the module.
void stop_music();

// Releases the sound driver.
void release_sound();

// The scene now running ends when the music plays end_order. When one pass of
// the music never plays it, says so once on stderr: the scene runs on.
void expect_end_order(uint16_t end_order);

// The order being played, asked by the scene waiting for its end order. In
// virtual time nobody watches: once the music has been through its whole
// sequence since the scene began without playing the end order, the run ends
// with never_ending_exit_code, every file written complete.
uint16_t poll_end_order();
