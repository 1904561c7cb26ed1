#pragma once

#include <cstdint>
#include <span>

// 8-bit 4:2:0 planes of one picture: Y at full size, Cb and Cr at half size
// each way.
struct Yuv420Planes {
  uint8_t* y;
  uint8_t* cb;
  uint8_t* cr;
  int y_stride;
  int cb_stride;
  int cr_stride;
};

// Lines of opaque ARGB, width pixels each (width and their count even), into
// 4:2:0 at BT.601's limited range, which the stream declares; each chroma
// sample the mean of its 2 x 2 pixels. A line that is the same row in memory
// as the one above (or a pair of lines the same as the pair above) is copied
// instead of converted again: a scaled-up picture is mostly such lines.
void argb_to_yuv420(std::span<const uint32_t* const> lines, int width, const Yuv420Planes& out);
