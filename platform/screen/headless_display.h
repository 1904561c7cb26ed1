#pragma once

#include "platform/screen/display.h"

// No display at all: a headless run shows nothing, and mode 13h exists only
// for the recording and the video.
class HeadlessDisplay final : public Display {
 public:
  bool show(std::string&) override { return true; }
  bool shows_pictures() const override { return false; }
  void present(const ShownFrame&) override {}
  void close() override {}
};
