/*
 * Holds the screen memory and the DAC and hands them to the display as numbered frames. Pictures
 * go out only while the mode is open, a display is set and quiet is off, and present() sends at
 * most one per refresh of the clock.
 */
#include "platform/screen/vga_adapter.h"

#include <cstdio>
#include <string>

#include "platform/exit/exit.h"
#include "platform/time/machine_clock.h"
#include "platform/time/time_model.h"

void VgaAdapter::dac_write(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  dac_[index] = DacEntry{static_cast<uint8_t>(red & 0x3F), static_cast<uint8_t>(green & 0x3F),
                         static_cast<uint8_t>(blue & 0x3F)};
}

ShownFrame VgaAdapter::take_frame() {
  // The result refers to frame_ itself, so a later take changes the picture behind an earlier
  // ShownFrame.
  if (frame_.take(memory_, dac_)) ++frame_number_;
  return ShownFrame{frame_, frame_number_};
}

void VgaAdapter::show() {
  // The picture sent below is not counted against its refresh, so present() may draw again within
  // it.
  presented_refresh_ = -1;
  std::string error;
  if (!display_->show(error)) {
    std::fprintf(stderr, "demo: cannot open the window (%s); use --headless to run without one\n",
                 error.c_str());
    open_ = false;
    exit_program(1);
  }
  display_->present(take_frame());
}

void VgaAdapter::set_mode(uint8_t mode) {
  if (mode == 0x13) {
    // Setting the mode clears the frame.
    memory_ = WorkBuffer{};
    open_ = true;
    presented_refresh_ = -1;
    if (display_ && !quiet_) show();
  } else if (mode == 0x03) {
    close_display();
  }
}

void VgaAdapter::use_display(std::unique_ptr<Display> display) {
  if (display_) display_->close();
  display_ = std::move(display);
  if (open_ && display_ && !quiet_) show();
}

void VgaAdapter::restart() {
  memory_ = WorkBuffer{};
  dac_ = DacTable{};
  open_ = false;
  // A mode set while quiet opens without showing; the display and the frame number carry over.
  quiet_ = true;
}

void VgaAdapter::set_quiet(bool quiet) {
  quiet_ = quiet;
  // The next wait shows the picture as it stands.
  presented_refresh_ = -1;
}

void VgaAdapter::prepare_display() {
  if (display_) display_->prepare();
}

void VgaAdapter::close_display() {
  // The display object is kept, so setting mode 13h again can show it.
  open_ = false;
  if (display_) display_->close();
}

bool VgaAdapter::present() {
  if (quiet_ || !open_ || !display_ || !display_->shows_pictures()) return true;
  const int64_t refresh = time_model::refresh_index(clock_.now());
  // Two calls in refresh 70 give true, then false; memory changed between them waits for refresh
  // 71.
  if (refresh == presented_refresh_) return false;
  presented_refresh_ = refresh;
  display_->present(take_frame());
  return true;
}

std::chrono::nanoseconds VgaAdapter::picture_delay() const {
  return open_ && display_ ? display_->picture_delay() : std::chrono::nanoseconds{};
}

void VgaAdapter::pump_events(const ShowControls& controls) {
  if (open_ && display_) display_->pump_events(controls);
}

void VgaAdapter::show_paused(bool paused) {
  if (display_) display_->show_paused(paused);
}

void VgaAdapter::show_notice(const std::string& text) {
  if (display_) display_->show_notice(text);
}

void VgaAdapter::toggle_fullscreen() {
  if (open_ && display_) display_->toggle_fullscreen();
}

void VgaAdapter::toggle_overlay() {
  if (open_ && display_) display_->toggle_overlay();
}
