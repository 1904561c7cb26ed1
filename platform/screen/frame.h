#pragma once

#include <cstdint>
#include <cstring>

#include "gfx/work_buffer.h"
#include "platform/screen/dac.h"

// One picture as the monitor shows it: mode 13h's 64,000 indices seen
// through the DAC. The screen's bytes past the picture are no part of it.
struct Frame {
  WorkBuffer screen;
  DacTable dac{};

  // Takes the picture the VGA holds now: true when it differs from this one.
  bool take(const WorkBuffer& vga, const DacTable& vga_dac) {
    if (shows(vga, vga_dac)) return false;
    std::memcpy(screen.bytes.data(), vga.bytes.data(), picture_bytes);
    dac = vga_dac;
    return true;
  }

  bool shows(const WorkBuffer& vga, const DacTable& vga_dac) const {
    return std::memcmp(screen.bytes.data(), vga.bytes.data(), picture_bytes) == 0 &&
           std::memcmp(dac.data(), vga_dac.data(), sizeof(DacTable)) == 0;
  }

  friend bool operator==(const Frame& a, const Frame& b) { return a.shows(b.screen, b.dac); }
};

// A refresh's frame as its listeners get it. The number changes exactly when
// the picture does, so "the same frame as last time" is a comparison of
// numbers, decided once by the screen for everyone.
struct ShownFrame {
  const Frame& frame;
  uint64_t number;
};
