#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/screen/frame.h"

// A small picture of a moment of the show, for the timeline: every fourth
// pixel of every fourth row, through the DAC, as 8-bit red, green and blue.
constexpr int preview_width = 80;
constexpr int preview_height = 50;

struct PreviewPicture {
  int64_t time = 0;  // ns of show time
  std::array<uint8_t, preview_width * preview_height * 3> rgb{};
};

PreviewPicture preview_of(const Frame& frame, int64_t time);

// The picture for a moment (the last one taken at or before it), if there is one yet.
using PreviewSource = std::function<std::optional<PreviewPicture>(int64_t time)>;
