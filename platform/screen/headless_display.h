#pragma once

#include "platform/screen/display.h"

// No display at all: a headless run shows nothing, and mode 13h exists only
// for whatever samples vga_screen.
class HeadlessDisplay final : public Display {
 public:
  bool show(std::string&) override { return true; }
  bool shows_pictures() const override { return false; }
  void present(const WorkBuffer&, const DacTable&) override {}
  void close() override {}
};
