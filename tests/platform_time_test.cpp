// The machine's clocks: refresh and tick boundaries, waits and frame pacing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/machine/devices.h"
#include "platform/machine/options.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"
#include "platform/time/clock_control.h"
#include "platform/time/tick_thread.h"
#include "platform/time/time_model.h"
#include "tests/headless_devices.h"

namespace {

using time_model::refresh_time;
using time_model::tick_time;

constexpr int64_t ms = 1'000'000;

TEST(TimeModel, BoundariesAreExactAtAnyDistanceFromTheOrigin) {
  // 1,007 refreshes are exactly 14.368 s; 1,193,182 ticks are exactly 43,690 s.
  EXPECT_EQ(refresh_time(1007), 14'368'000'000);
  EXPECT_EQ(refresh_time(1007 * 250'000), 250'000 * 14'368'000'000);
  EXPECT_EQ(refresh_time(1), 14'268'124);  // 14,268,123.1 ns, rounded up
  EXPECT_EQ(time_model::ticks_elapsed(0, 43'690 * time_model::ns_per_second), 1'193'182);
  EXPECT_EQ(time_model::ticks_elapsed(0, 43'690 * time_model::ns_per_second - 1), 1'193'181);
  EXPECT_EQ(time_model::refresh_time_us(1), 14'268);
  EXPECT_EQ(time_model::refresh_time_us(1007), 14'368'000);
}

TEST(TimeModel, EachBoundaryBelongsToItsOwnIndex) {
  for (int64_t k : {1LL, 2LL, 70LL, 1006LL, 1008LL, 123'456'789LL}) {
    EXPECT_EQ(time_model::refresh_index(refresh_time(k)), k);
    EXPECT_EQ(time_model::refresh_index(refresh_time(k) - 1), k - 1);
    const int64_t change = 777;
    EXPECT_EQ(time_model::ticks_elapsed(change, tick_time(change, k)), k);
    EXPECT_EQ(time_model::ticks_elapsed(change, tick_time(change, k) - 1), k - 1);
  }
}

TEST(TimeModel, AudioFramesAreTheWholeFramesBeforeNow) {
  EXPECT_EQ(time_model::audio_frames_at(0, 44100), 0);
  EXPECT_EQ(time_model::audio_frames_at(time_model::ns_per_second, 44100), 44100);
  EXPECT_EQ(time_model::audio_frames_at(time_model::ns_per_second - 1, 44100), 44099);
  EXPECT_EQ(time_model::audio_frames_at(refresh_time(1), 22050), 314);  // 314.61
}

TEST(VirtualClock, StopsAtEveryRefreshOnItsWayWithTheTicksUpToIt) {
  std::atomic<uint32_t> ticks{0};
  VirtualClock clock(ticks);
  clock.advance_to(5 * ms);
  clock.start_fast_timer();
  std::vector<std::pair<int64_t, uint32_t>> seen;
  clock.set_refresh_hook([&](int64_t k) {
    EXPECT_EQ(clock.now(), refresh_time(k));
    seen.emplace_back(k, ticks.load());
  });
  clock.advance_to(refresh_time(6));
  ASSERT_EQ(seen.size(), 6u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, static_cast<int64_t>(i + 1));
    EXPECT_EQ(seen[i].second, time_model::ticks_elapsed(5 * ms, refresh_time(seen[i].first)));
  }
  // A time in the past changes nothing.
  clock.advance_to(ms);
  EXPECT_EQ(clock.now(), refresh_time(6));
  EXPECT_EQ(seen.size(), 6u);
}

// The clock as the program sees it: headless, in virtual time.
using VirtualTime = HeadlessDevices;

TEST_F(VirtualTime, DrawingCostsNoTime) {
  vga_screen[0] = 1;
  EXPECT_EQ(clock_now(), 0);
  EXPECT_EQ(elapsed_seconds(), 0.0);
}

struct RetraceCase {
  const char* name;
  int64_t start;    // the time wait_retrace is called
  int64_t returns;  // the time it returns
};

class RetraceWait : public VirtualTime, public testing::WithParamInterface<RetraceCase> {};

TEST_P(RetraceWait, ReturnsAtTheFirstRefreshStrictlyAfterNow) {
  wait_until(GetParam().start);
  wait_retrace();
  EXPECT_EQ(clock_now(), GetParam().returns);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, RetraceWait,
    testing::Values(RetraceCase{"AtTheOrigin", 0, refresh_time(1)},
                    RetraceCase{"BetweenRefreshes", refresh_time(3) + 5 * ms, refresh_time(4)},
                    RetraceCase{"OnARefresh", refresh_time(3), refresh_time(4)},
                    RetraceCase{"JustBeforeARefresh", refresh_time(3) - 1, refresh_time(3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualTime, DelayMovesTimeByItsMilliseconds) {
  delay_ms(0);
  EXPECT_EQ(clock_now(), 0);
  delay_ms(100);
  EXPECT_EQ(clock_now(), 100 * ms);
  delay_ms(7);
  EXPECT_EQ(clock_now(), 107 * ms);
}

TEST_F(VirtualTime, TicksFallAtTheirPeriodAfterTheTimerChange) {
  delay_ms(10);
  EXPECT_EQ(tick_counter.load(), 0u);  // no ticks before the change
  start_fast_timer();
  const int64_t change = clock_now();
  wait_until(tick_time(change, 1) - 1);
  EXPECT_EQ(tick_counter.load(), 0u);
  wait_until(tick_time(change, 1));
  EXPECT_EQ(tick_counter.load(), 1u);
  delay_ms(1000);  // 27.31 ticks a second
  EXPECT_EQ(tick_counter.load(), 28u);
}

TEST_F(VirtualTime, ResetKeepsTheTickPhase) {
  start_fast_timer();
  // Between ticks 3 and 4: the next tick still falls at tick 4's time.
  wait_until(tick_time(0, 3) + 20 * ms);
  ASSERT_EQ(tick_counter.load(), 3u);
  reset_tick_counter();
  EXPECT_EQ(tick_counter.load(), 0u);
  wait_until(tick_time(0, 4) - 1);
  EXPECT_EQ(tick_counter.load(), 0u);
  wait_until(tick_time(0, 4));
  EXPECT_EQ(tick_counter.load(), 1u);
}

TEST_F(VirtualTime, FramesArePacedFromThePreviousFramesEnd) {
  set_frame_rate(35);
  const int64_t budget = time_model::frame_budget(35);
  end_of_frame();
  EXPECT_EQ(clock_now(), budget);
  delay_ms(10);  // a quick frame waits out the rest of its budget
  end_of_frame();
  EXPECT_EQ(clock_now(), 2 * budget);
  delay_ms(100);  // a slow frame overruns: no wait, and it is not made up later
  const int64_t slow_end = clock_now();
  end_of_frame();
  EXPECT_EQ(clock_now(), slow_end);
  end_of_frame();
  EXPECT_EQ(clock_now(), slow_end + budget);
}

TEST_F(VirtualTime, EveryWaitCountsAsTimeWaited) {
  // Virtual time moves only by waiting: what the frame meter subtracts is all of it.
  delay_ms(7);
  wait_retrace();
  set_frame_rate(35);
  end_of_frame();
  wait_until(clock_now() - ms);  // already past: no wait
  delay_ms(3);
  end_of_frame();
  EXPECT_GT(clock_now(), 0);
  EXPECT_EQ(clock_time_waited(), clock_now());
}

TEST_F(VirtualTime, NoPacingAtZeroFps) {
  set_frame_rate(0);
  end_of_frame();
  end_of_frame();
  EXPECT_EQ(clock_now(), 0);
}

TEST(TickThread, AddsEveryBoundaryThatHasPassedAndStops) {
  std::atomic<uint32_t> counter{0};
  TickThread ticker;
  // A timer change a second ago: the first wake-up already owes 27 ticks.
  const auto origin = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  ticker.start(counter, origin, 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (counter.load() < 27 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(counter.load(), 27u);
  ticker.stop();
  EXPECT_FALSE(ticker.running());
  const uint32_t stopped_at = counter.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_EQ(counter.load(), stopped_at);
}

}  // namespace
