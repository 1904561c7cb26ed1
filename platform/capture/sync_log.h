#pragma once

#include <filesystem>
#include <string>

// --sync-log FILE: a line "scene N NS" when each scene's first frame is whole
// on the screen, NS on the system's monotonic clock, so that a tool outside
// the program (scripts/bench) can find that frame among the presents it
// stamps and line it up with the audio it times; and as the next scene
// begins, "frames N COUNT NS": the frames scene N showed, the last at NS (how
// often it looks at the music's order). Only real time is logged: the scenes
// run silently before a later first scene are not.

// Starts the file (emptied). False with the cause in error.
bool sync_log_open(const std::filesystem::path& file, std::string& error);
// Scene `scene` has begun; 0, the end of the show, is not logged.
void sync_log_scene_begins(int scene);
// A frame is whole on the screen: the first one of a scene is logged.
void sync_log_frame_shown();
void reset_sync_log();
