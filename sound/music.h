#pragma once

#include <string_view>

// Writes an empty line and the message, then ends the program with exit code 0.
[[noreturn]] void fatal_error(std::string_view message);

// Loads the module, starts the output and the music.
void load_music(std::string_view file_name);

// Stops the music, then the output, then releases the module.
void stop_music();

// Releases the sound driver.
void release_sound();
