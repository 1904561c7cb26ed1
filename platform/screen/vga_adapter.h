#pragma once

#include <chrono>
#include <memory>

#include "gfx/work_buffer.h"
#include "platform/screen/dac.h"
#include "platform/screen/display.h"
#include "platform/screen/frame.h"
#include "platform/screen/show_control.h"

class MachineClock;

// The machine's VGA: mode 13h's memory and the DAC as the show writes them,
// the display that shows them, and the frame each refresh hands on. The free
// functions of vga.h and dac.h ask the current machine's VGA.
class VgaAdapter {
 public:
  explicit VgaAdapter(MachineClock& clock) : clock_(clock) {}
  ~VgaAdapter() { close_display(); }
  VgaAdapter(const VgaAdapter&) = delete;
  VgaAdapter& operator=(const VgaAdapter&) = delete;

  WorkBuffer& memory() { return memory_; }
  void dac_write(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
  const DacTable& dac() const { return dac_; }

  // 13h opens the display (clearing the frame); 03h closes it.
  void set_mode(uint8_t mode);
  // A show that starts again inside the program: the memory and the DAC as
  // they were at power-on, and the display left as it is, showing the old
  // picture, until the show goes live again (set_quiet(false)).
  void restart();
  void set_quiet(bool quiet);
  bool is_open() const { return open_; }

  // The display from now on (the previous one is closed). While mode 13h is
  // set the new one is shown at once.
  void use_display(std::unique_ptr<Display> display);
  // Makes the display ahead of mode 13h, unseen until then.
  void prepare_display();
  void close_display();

  // The picture as it stands, numbered anew only if it changed.
  ShownFrame take_frame();
  // The frame last taken: what the display shows.
  const Frame& frame() const { return frame_; }

  // Shows the frame, at most once per refresh: false when this refresh has
  // been shown already (nothing to show counts as shown).
  bool present();
  std::chrono::nanoseconds picture_delay() const;
  void pump_events(const ShowControls& controls);
  void show_paused(bool paused);
  void show_notice(const std::string& text);
  void toggle_fullscreen();
  void toggle_overlay();

 private:
  void show();

  MachineClock& clock_;
  WorkBuffer memory_;
  DacTable dac_{};
  bool open_ = false;
  bool quiet_ = false;
  int64_t presented_refresh_ = -1;
  std::unique_ptr<Display> display_;
  // The frame last handed on, and its number.
  Frame frame_;
  uint64_t frame_number_ = 0;
};
