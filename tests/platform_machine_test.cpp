// The machine as one object: a fresh one starts as the program does, and its
// VGA hands on one numbered frame that changes only with the picture.

#include <gtest/gtest.h>

#include <optional>

#include "platform/exit/exit.h"
#include "platform/machine/machine.h"
#include "platform/screen/dac.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"
#include "platform/time/clock_control.h"
#include "platform/time/time_model.h"
#include "tests/headless_devices.h"

namespace {

struct FrameChange {
  const char* name;
  void (*apply)();
  bool new_frame;
};

// Cases print by name.
void PrintTo(const FrameChange& c, std::ostream* os) { *os << c.name; }

class FrameNumber : public HeadlessDevices, public testing::WithParamInterface<FrameChange> {};

// Whatever the change, the frame handed on shows the VGA as it stands, and
// its number moves exactly when what is shown changed.
TEST_P(FrameNumber, ChangesExactlyWhenThePictureDoes) {
  VgaAdapter& vga = machine->vga();
  vga.memory()[100] = 7;
  dac_write(3, 10, 20, 30);
  const uint64_t before = vga.take_frame().number;
  GetParam().apply();
  const ShownFrame shown = vga.take_frame();
  EXPECT_EQ(shown.number != before, GetParam().new_frame);
  EXPECT_TRUE(shown.frame.shows(vga.memory(), vga.dac()));
  EXPECT_EQ(&shown.frame, &vga.frame());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FrameNumber,
    testing::Values(FrameChange{"Nothing", [] {}, false},
                    FrameChange{"LastPixel", [] { vga_screen[63999] = 1; }, true},
                    FrameChange{"PastThePicture", [] { vga_screen[64000] = 1; }, false},
                    FrameChange{"OneDacComponent", [] { dac_write(255, 0, 0, 1); }, true},
                    FrameChange{"DacWrittenAsItWas", [] { dac_write(3, 10, 20, 30); }, false},
                    FrameChange{"PixelChangedAndBack",
                                [] {
                                  vga_screen[5] = 9;
                                  vga_screen[5] = 0;
                                },
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// Everything a run leaves in its machine goes with it: the next one starts
// with a black screen and DAC, no ticks, time 0 and no break pending.
TEST(FreshMachine, StartsAsTheProgramDoesWhateverTheLastOneLeft) {
  {
    const Machine used(headless_options());
    set_video_mode(0x13);
    vga_screen[10] = 4;
    dac_write(1, 63, 63, 63);
    start_fast_timer();
    wait_until(time_model::refresh_time(50));
    request_break();
    ASSERT_GT(tick_counter.load(), 0u);
  }
  const Machine fresh(headless_options());
  EXPECT_EQ(vga_screen[10], 0);
  EXPECT_EQ(dac_table()[1].red, 0);
  EXPECT_EQ(tick_counter.load(), 0u);
  EXPECT_EQ(clock_now(), 0);
  wait_until(time_model::refresh_time(1));  // a pending break would end the program here
  EXPECT_EQ(clock_now(), time_model::refresh_time(1));
}

}  // namespace
