#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "gfx/work_buffer.h"
#include "platform/screen/dac.h"

// The screenshot's file name for an instant, local time to the millisecond:
// demo-YYYYMMDD-HHMMSS-mmm.png, or demo-YYYYMMDD-HHMMSS-mmm-N.png for N > 0.
std::string screenshot_name(std::chrono::system_clock::time_point when, int suffix);

// Writes the screen as an indexed PNG with the DAC's palette into dir (made
// if missing; empty: the current directory), under a name of that instant
// that no file has yet. Returns its path, or nothing with the cause in error.
std::optional<std::filesystem::path> write_screenshot(const std::filesystem::path& dir,
                                                      std::chrono::system_clock::time_point when,
                                                      const WorkBuffer& screen, const DacTable& dac,
                                                      std::string& error);

// F12: writes the frame into dir as write_screenshot does, named for now, and
// says on stderr where it went or why it could not.
void take_screenshot(const std::filesystem::path& dir, const WorkBuffer& screen, const DacTable& dac);
