#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>

#include "platform/screen/window/vsync_presenter.h"

namespace {

using namespace std::chrono_literals;
using Clock = VsyncPresenter::Clock;

struct RendererCase {
  const char* label;
  std::string name;
  std::string gl_renderer;
  bool gpu;
};

void PrintTo(const RendererCase& c, std::ostream* os) { *os << c.label; }

class RendererKind : public testing::TestWithParam<RendererCase> {};

TEST_P(RendererKind, OnlyAGpuDrawsInStepWithTheRefresh) {
  EXPECT_EQ(renderer_is_gpu(GetParam().name, GetParam().gl_renderer), GetParam().gpu);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RendererKind,
    testing::Values(RendererCase{"Llvmpipe", "opengl", "llvmpipe (LLVM 15.0.6, 256 bits)", false},
                    RendererCase{"Softpipe", "opengles2", "softpipe", false},
                    RendererCase{"SoftwareRasterizer", "opengl", "Software Rasterizer", false},
                    RendererCase{"Swrast", "opengl", "swrast", false},
                    RendererCase{"SdlSoftware", "software", "", false},
                    RendererCase{"NoneNamed", "", "", false},
                    RendererCase{"IntelGpu", "opengl", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
                    RendererCase{"MaliGpu", "opengles2", "Mali-G52", true}),
    [](const testing::TestParamInfo<RendererCase>& info) { return std::string(info.param.label); });

struct PaceCase {
  std::string label;
  Clock::duration call_every;  // how often the window is asked to present
  Clock::duration refresh;     // the display's refresh period
  int calls;
  int presents;  // how many of them present
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.label; }

// The label as a name: its words run together, each capitalised ("70On60Hz").
std::string pace_name(const PaceCase& c) {
  std::string name;
  bool word = false;
  for (const char ch : c.label) {
    const bool letter_or_digit = std::isalnum(static_cast<unsigned char>(ch)) != 0;
    if (letter_or_digit) name += word ? ch : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    word = letter_or_digit;
  }
  return name;
}

class PresentPace : public testing::TestWithParam<PaceCase> {};

// Calls at a steady pace: a call presents once its allowance has come.
TEST_P(PresentPace, NeverAsksMoreThanTheDisplayTakes) {
  const PaceCase& c = GetParam();
  Clock::time_point now{};
  Clock::time_point next = now;
  int presents = 0;
  for (int i = 0; i < c.calls; ++i, now += c.call_every) {
    if (now < next) continue;
    ++presents;
    next = next_present_after(next, now, c.refresh);
  }
  EXPECT_EQ(presents, c.presents) << c.label;
}

constexpr auto vga_refresh = 14'268'123ns;
constexpr auto hz60 = 16'666'667ns;

INSTANTIATE_TEST_SUITE_P(
    Table, PresentPace,
    testing::Values(
        // 70 frames a second on a 60 Hz display: one a refresh, the rest wait for the next chance.
        PaceCase{"70 on 60 Hz", vga_refresh, hz60, 701, 600},
        // 35 frames a second fit: every one is shown.
        PaceCase{"35 on 60 Hz", 2 * vga_refresh, hz60, 350, 350},
        PaceCase{"70 on 144 Hz", vga_refresh, 6'944'444ns, 700, 700},
        PaceCase{"70 on 70 Hz, calls a little early", vga_refresh, 14'300'000ns, 700, 698}),
    [](const auto& info) { return pace_name(info.param); });

// After a pause, calls in quick succession get two presents in the first
// refresh (a frame that follows another at once, as a scene's first frame
// follows the cleared screen, is not held back: the driver queues one frame
// behind the one it shows), then one a refresh.
TEST(PresentPace, AfterAPauseTwoFramesInARowThenOneARefresh) {
  Clock::time_point now{};
  Clock::time_point next = next_present_after(now, now, hz60);
  now += 10s;
  int presents = 0;
  for (const Clock::time_point end = now + 3 * hz60; now < end; now += 1ms) {
    if (now < next) continue;
    ++presents;
    next = next_present_after(next, now, hz60);
  }
  EXPECT_EQ(presents, 4);
}

}  // namespace
