// The machine's clocks: refresh and tick boundaries, waits and frame pacing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/options.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"
#include "platform/time/clock_control.h"
#include "platform/time/clock_events.h"
#include "platform/time/threaded_real_time.h"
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

// The times are worked out in 64 bits where they fit and in 128 beyond:
// both round alike, below zero too.
TEST(TimeModel, RoundsAlikeOnEitherSideOfZeroAndOf64Bits) {
  struct Case {
    const char* what;
    int64_t got, expected;
  } cases[] = {
      {"a refresh before the origin, rounded up", refresh_time(-1), -14'268'123},
      {"1,007 refreshes before the origin", refresh_time(-1007), -14'368'000'000},
      {"just before the origin is in refresh -1", time_model::refresh_index(-1), -1},
      {"a product past 64 bits", refresh_time(1007 * 1'000'000LL), 14'368'000'000'000'000},
      {"its index back", time_model::refresh_index(14'368'000'000'000'000), 1007 * 1'000'000LL},
      {"ticks past 64 bits", tick_time(0, 1'193'182 * 1'000LL), 43'690'000 * time_model::ns_per_second},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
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

// Cases print by name.
void PrintTo(const RetraceCase& c, std::ostream* os) { *os << c.name; }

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

// A viewer's pause taken at a refresh: what the hold's passes see of the
// clock, and the holds it went through.
struct HoldSeen {
  std::vector<int64_t> times;
  std::vector<uint32_t> ticks;
  std::vector<ClockHold> holds;
};

// Pauses at refresh `at`; each pass of the hold notes the clock, then does
// the next of `passes` (nothing, a step, a resume).
enum class Pass { wait, step, resume };
HoldSeen pause_at(int64_t at, std::vector<Pass> passes, int64_t until) {
  auto seen = std::make_shared<HoldSeen>();
  auto next = std::make_shared<size_t>(0);
  on_hold_changed([seen](ClockHold hold) { seen->holds.push_back(hold); });
  on_virtual_refresh([at](int64_t refresh) {
    if (refresh == at) clock_toggle_pause();
  });
  on_virtual_hold([seen, next, passes] {
    seen->times.push_back(clock_now());
    seen->ticks.push_back(tick_counter.load());
    const Pass pass = *next < passes.size() ? passes[(*next)++] : Pass::resume;
    if (pass == Pass::step) clock_step_frame();
    if (pass == Pass::resume) clock_toggle_pause();
  });
  wait_until(until);
  return *seen;
}

TEST_F(VirtualTime, APauseHoldsTheTimeAndTheTicksAtItsRefreshUntilItEnds) {
  start_fast_timer();
  std::vector<int64_t> refreshes;
  on_virtual_refresh([&](int64_t refresh) { refreshes.push_back(refresh); });
  const HoldSeen seen = pause_at(3, {Pass::wait, Pass::wait, Pass::wait, Pass::resume}, refresh_time(6));
  ASSERT_EQ(seen.times.size(), 4u);
  for (size_t i = 0; i < seen.times.size(); ++i) {
    EXPECT_EQ(seen.times[i], refresh_time(3));
    EXPECT_EQ(seen.ticks[i], time_model::ticks_elapsed(0, refresh_time(3)));
  }
  EXPECT_EQ(seen.holds, (std::vector{ClockHold::paused, ClockHold::running}));
  // The wait then goes on to its end as if never paused.
  EXPECT_EQ(clock_now(), refresh_time(6));
  EXPECT_EQ(tick_counter.load(), time_model::ticks_elapsed(0, refresh_time(6)));
  EXPECT_EQ(refreshes, (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
}

struct StepCase {
  const char* name;
  int fps;
  int64_t step;  // the time one step lets pass
};

// Cases print by name.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class FrameStep : public VirtualTime, public testing::WithParamInterface<StepCase> {};

TEST_P(FrameStep, LetsOneFramesBudgetPassThenPausesAgain) {
  set_frame_rate(GetParam().fps);
  const HoldSeen seen = pause_at(2, {Pass::step, Pass::step, Pass::resume}, refresh_time(20));
  ASSERT_EQ(seen.times.size(), 3u);
  EXPECT_EQ(seen.times[0], refresh_time(2));
  EXPECT_EQ(seen.times[1], refresh_time(2) + GetParam().step);
  EXPECT_EQ(seen.times[2], refresh_time(2) + 2 * GetParam().step);
  EXPECT_EQ(seen.holds, (std::vector{ClockHold::paused, ClockHold::stepping, ClockHold::paused,
                                     ClockHold::stepping, ClockHold::paused, ClockHold::running}));
  EXPECT_EQ(clock_now(), refresh_time(20));
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameStep,
                         testing::Values(StepCase{"At35", 35, 28'571'429}, StepCase{"At70", 70, 14'285'715},
                                         StepCase{"UnpacedOneRefresh", 0, refresh_time(1)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualTime, AStepKeyWhileRunningDoesNothingAndAHoldNobodyEndsEndsAtOnce) {
  clock_step_frame();
  EXPECT_EQ(clock_hold(), ClockHold::running);
  std::vector<ClockHold> holds;
  on_hold_changed([&](ClockHold hold) { holds.push_back(hold); });
  on_virtual_refresh([](int64_t refresh) {
    if (refresh == 1) clock_toggle_pause();
  });
  wait_until(refresh_time(3));
  EXPECT_EQ(clock_now(), refresh_time(3));
  EXPECT_EQ(holds, (std::vector{ClockHold::paused, ClockHold::running}));
}

// Real time paused: the time and the ticks stand, not one tick lost or
// counted twice across the pause.
TEST(RealTimePause, TheTimeAndTheTicksStandAndGoOnFromThere) {
  const Machine machine(headless_options());
  start_fast_timer();  // at virtual time 0: tick k falls at tick_time(0, k)
  use_real_time(std::make_unique<ThreadedRealTime>());
  clock_switch_to_real();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  for (int round = 0; round < 2; ++round) {
    clock_toggle_pause();
    ASSERT_EQ(clock_hold(), ClockHold::paused);
    const int64_t held = clock_now();
    EXPECT_EQ(tick_counter.load(), time_model::ticks_elapsed(0, held)) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(clock_now(), held);
    EXPECT_EQ(tick_counter.load(), time_model::ticks_elapsed(0, held));
    const auto before = std::chrono::steady_clock::now();
    clock_toggle_pause();
    const int64_t resumed = clock_now();
    const auto after = std::chrono::steady_clock::now();
    EXPECT_GE(resumed, held);
    EXPECT_LE(resumed - held, std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
}

// The host's hold (the browser freezing or hiding the page) pauses real time
// as the viewer's pause does, but never takes over a pause the viewer took.
enum class HoldEvent { host_holds, host_lets_go, viewer_toggles, viewer_steps };

struct HostHoldCase {
  const char* name;
  std::vector<HoldEvent> events;
  std::vector<ClockHold> after;
};

// Cases print by name.
void PrintTo(const HostHoldCase& c, std::ostream* os) { *os << c.name; }

class HostHold : public ::testing::TestWithParam<HostHoldCase> {};

TEST_P(HostHold, PausesRealTimeAndLeavesTheViewersPauseAlone) {
  Machine machine(headless_options());
  use_real_time(std::make_unique<ThreadedRealTime>());
  clock_switch_to_real();
  std::vector<ClockHold> seen;
  for (const HoldEvent event : GetParam().events) {
    switch (event) {
      case HoldEvent::host_holds:
        machine.clock().hold_for_host(true);
        break;
      case HoldEvent::host_lets_go:
        machine.clock().hold_for_host(false);
        break;
      case HoldEvent::viewer_toggles:
        clock_toggle_pause();
        break;
      case HoldEvent::viewer_steps:
        clock_step_frame();
        break;
    }
    seen.push_back(clock_hold());
  }
  EXPECT_EQ(seen, GetParam().after);
}

using enum HoldEvent;
constexpr ClockHold running = ClockHold::running;
constexpr ClockHold paused = ClockHold::paused;
constexpr ClockHold stepping = ClockHold::stepping;

INSTANTIATE_TEST_SUITE_P(
    Sequences, HostHold,
    ::testing::Values(HostHoldCase{"HoldThenLetGo", {host_holds, host_lets_go}, {paused, running}},
                      HostHoldCase{"RepeatedHoldsEndAtOneLetGo",
                                   {host_holds, host_holds, host_lets_go, host_lets_go},
                                   {paused, paused, running, running}},
                      HostHoldCase{"LetGoWithoutAHoldDoesNothing", {host_lets_go}, {running}},
                      HostHoldCase{"TheViewersPauseOutlastsTheHost",
                                   {viewer_toggles, host_holds, host_lets_go},
                                   {paused, paused, paused}},
                      HostHoldCase{"APauseTheViewerEndsDuringTheHoldStaysEnded",
                                   {host_holds, viewer_toggles, host_lets_go},
                                   {paused, running, running}},
                      HostHoldCase{"AStepIsNotHeld",
                                   {viewer_toggles, viewer_steps, host_holds, host_lets_go},
                                   {paused, stepping, stepping, stepping}}),
    [](const ::testing::TestParamInfo<HostHoldCase>& info) { return info.param.name; });

// Virtual time has no host to hold it: it runs on.
TEST(HostHoldVirtual, LeavesVirtualTimeRunning) {
  Machine machine(headless_options());
  machine.clock().hold_for_host(true);
  EXPECT_EQ(clock_hold(), ClockHold::running);
}

// Real time whose sleeps wake late, as on a loaded machine or under a
// browser's coarse timers: by `late`, and once (the wake-up numbered
// `very_late_at`) by `very_late`.
class LateRealTime final : public RealTime {
 public:
  LateRealTime(std::chrono::nanoseconds late, int very_late_at, std::chrono::nanoseconds very_late)
      : late_(late), very_late_at_(very_late_at), very_late_(very_late) {}
  void start_ticks(std::atomic<uint32_t>&, Clock::time_point, int64_t, int64_t) override {}
  void stop_ticks() override {}
  int64_t hold_ticks() override { return 0; }
  void sleep_until(Clock::time_point until) override {
    std::this_thread::sleep_until(until + (wakes_++ == very_late_at_ ? very_late_ : late_));
  }

 private:
  std::chrono::nanoseconds late_;
  int very_late_at_;
  std::chrono::nanoseconds very_late_;
  int wakes_ = 0;
};

// Quick frames in real time: when each of them ended, in clock time.
std::vector<int64_t> quick_frame_ends(int fps, int frames, std::unique_ptr<RealTime> real) {
  const Machine machine(headless_options());
  use_real_time(std::move(real));
  clock_start(false);
  set_frame_rate(fps);
  std::vector<int64_t> ends;
  for (int i = 0; i < frames; ++i) {
    end_of_frame();
    ends.push_back(clock_now());
  }
  clock_stop();
  return ends;
}

// The frames --fps asks for, however late each wait wakes: lateness within a
// frame's budget is not added to the next budget.
TEST(RealTimePacing, LateWakeUpsDoNotAddUp) {
  using std::chrono::milliseconds;
  const int frames = 20;
  for (const int fps : {35, 70}) {
    const int64_t budget = time_model::frame_budget(fps);
    const auto ends =
        quick_frame_ends(fps, frames, std::make_unique<LateRealTime>(milliseconds(4), -1, milliseconds(0)));
    // Added up, the 4 ms would be 80 ms; the last wake-up's 4 ms and a loaded machine's stay well within 40.
    EXPECT_LT(ends.back(), frames * budget + 40 * ms) << fps << " fps";
    EXPECT_GE(ends.back(), frames * budget) << fps << " fps";
  }
}

// A wait woken later than a whole budget is not made up for by a rush of frames.
TEST(RealTimePacing, AWakeUpLaterThanABudgetStartsAfresh) {
  using std::chrono::milliseconds;
  const int64_t budget = time_model::frame_budget(70);
  const auto ends =
      quick_frame_ends(70, 6, std::make_unique<LateRealTime>(milliseconds(0), 2, milliseconds(60)));
  // Frames that make up for it would follow each other at once.
  for (size_t i = 1; i < ends.size(); ++i) EXPECT_GT(ends[i] - ends[i - 1], budget / 2) << "frame " << i;
}

TEST(TickThread, AHoldCountsTheBoundariesItsWakeUpHasNotYetReached) {
  std::atomic<uint32_t> counter{0};
  TickThread ticker;
  const auto origin = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  ticker.start(counter, origin, 0);
  const int64_t held = ticker.hold();
  EXPECT_FALSE(ticker.running());
  EXPECT_EQ(counter.load(), time_model::ticks_elapsed(0, held));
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
