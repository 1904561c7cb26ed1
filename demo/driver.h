#pragma once

#include <string_view>

// The music the scenes follow.
constexpr std::string_view music_file = "demo.gdm";

// The whole run: start-up, the seven scenes in the order of the music, the ending.
void demo_main();

// The show's own state as it is when the program starts: the demo's, the
// graphics', the sound's and the engine's, for a show that starts again.
void reset_show_state();
