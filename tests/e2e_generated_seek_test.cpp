// Seeks and --at: after each, the run shows what the straight run shows at
// the same moment (scene, scene frame, order, ticks and the frame's CRC), to
// the end; and a run started at a moment hears the straight run's sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>

#include "tests/e2e_support.h"

namespace {

using namespace e2e;

constexpr double refresh_s = 14'368'000'000.0 / 1007 / 1e9;  // 14.268 ms

// A refresh of an index: its row and its frame's CRC.
struct Shown {
  FrameRow row;
  std::string crc;
};

std::vector<Shown> read_index(const fs::path& dir) {
  std::vector<Shown> shown;
  std::ifstream crcs(dir / "frames.crc32");
  for (const FrameRow& row : read_frames_csv(dir / "frames.csv")) {
    std::string crc;
    std::getline(crcs, crc);
    shown.push_back({row, crc});
  }
  return shown;
}

// The straight run's refresh at this time (to the microsecond frames.csv keeps).
long key_of(double time_s) { return std::lround(time_s * 1e6); }

std::string describe(const Shown& s) {
  return std::to_string(s.row.time_s) + " scene " + std::to_string(s.row.scene) + " frame " +
         std::to_string(s.row.scene_frame) + " order " + std::to_string(s.row.order) + " ticks " +
         std::to_string(s.row.ticks) + " crc " + s.crc;
}

class Seek : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = new ScratchDir("demo-e2e-seek");
    // The generated data set's show, 139 s: long enough for seeks of 5 and 10 s within and across its scenes.
    data = new fs::path(DEMO_DATA_DIR);
    const fs::path dir = *scratch / "straight";
    const RunResult r =
        run_demo({"--headless", "--data", data->string(), "--record-index", dir.string()}, keys("5"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    straight = new std::vector<Shown>(read_index(dir));
    by_time = new std::map<long, Shown>;
    for (const Shown& s : *straight) (*by_time)[key_of(s.row.time_s)] = s;
  }
  static void TearDownTestSuite() {
    delete by_time;
    delete straight;
    delete data;
    delete scratch;
  }

  // The first refresh of the straight run in this scene.
  static const Shown& first_of_scene(int scene) {
    return *std::find_if(straight->begin(), straight->end(),
                         [&](const Shown& s) { return s.row.scene == scene; });
  }
  static double length() { return straight->back().row.time_s; }

  // Every row of the run is the straight run's at its time; the times it
  // lands at after each jump, in order.
  static std::vector<double> check_against_straight(const std::vector<Shown>& run) {
    std::vector<double> landings;
    for (size_t i = 0; i < run.size(); ++i) {
      const auto found = by_time->find(key_of(run[i].row.time_s));
      EXPECT_NE(found, by_time->end()) << "row " << i << " at " << run[i].row.time_s << " is no refresh";
      if (found == by_time->end()) return landings;
      const Shown& expected = found->second;
      EXPECT_EQ(describe(run[i]), describe(expected)) << "row " << i;
      if (describe(run[i]) != describe(expected)) return landings;
      if (i > 0 && std::abs(run[i].row.time_s - run[i - 1].row.time_s - refresh_s) > 1e-4 &&
          run[i].row.time_s != run[i - 1].row.time_s) {
        landings.push_back(run[i].row.time_s);
      }
    }
    return landings;
  }

  static ScratchDir* scratch;
  static fs::path* data;
  static std::vector<Shown>* straight;
  static std::map<long, Shown>* by_time;
  ScratchDir run_scratch{"demo-e2e-seek-run"};
};

ScratchDir* Seek::scratch = nullptr;
fs::path* Seek::data = nullptr;
std::vector<Shown>* Seek::straight = nullptr;
std::map<long, Shown>* Seek::by_time = nullptr;

// The first refresh at or after a time.
double refresh_at_or_after(double t) {
  const double k = std::ceil(t / refresh_s - 1e-6);
  return std::max(1.0, k) * refresh_s;
}

constexpr double frame_s = 1.0 / 35;

struct SeekCase {
  std::string name;
  // DEMO_TEST_KEYS, from the straight run.
  std::function<std::string(const std::vector<Shown>&)> keys;
  // The moments the run's seeks go to, in order (each lands at the first
  // refresh at or after it), within `tolerance` seconds.
  std::function<std::vector<double>(const std::vector<Shown>&)> landings;
  double tolerance = 2e-6;
  // The seeks go past the show's end, which ends the run then.
  bool ends_early = false;
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

// Refresh r of the straight run is its row r - 1 (no wait crosses refresh 0).
std::string at(long refresh, const std::string& key) {
  std::string item = std::to_string(refresh);
  item.append(":").append(key);
  return item;
}
// The items as DEMO_TEST_KEYS lists them.
std::string script(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text.append(text.empty() ? "" : ",").append(item);
  return text;
}
double time_of(const std::vector<Shown>& s, long refresh) {
  return s[static_cast<size_t>(refresh - 1)].row.time_s;
}
long first_refresh(const std::vector<Shown>& s, int scene) {
  return std::find_if(s.begin(), s.end(), [&](const Shown& r) { return r.row.scene == scene; }) - s.begin() +
         1;
}

class SeekTable : public Seek, public testing::WithParamInterface<SeekCase> {};

TEST_P(SeekTable, ShowsWhatTheStraightRunShowsAtEachMoment) {
  const SeekCase& c = GetParam();
  const fs::path dir = run_scratch / "index";
  RunOptions o = keys("5");
  o.environment["DEMO_TEST_KEYS"] = c.keys(*straight);
  const RunResult r = run_demo({"--headless", "--data", data->string(), "--record-index", dir.string()}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<Shown> run = read_index(dir);
  ASSERT_FALSE(run.empty());
  const std::vector<double> landings = check_against_straight(run);
  const std::vector<double> expected = c.landings(*straight);
  std::string landed;
  for (const double t : landings) landed += " " + std::to_string(t);
  ASSERT_EQ(landings.size(), expected.size())
      << "the seeks landed at" << landed << "; rows " << run.size() << " of " << straight->size()
      << ", last at " << run.back().row.time_s << " " << r.err;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(landings[i], refresh_at_or_after(expected[i]), c.tolerance) << "landing " << i;
  }
  if (!c.ends_early) {
    EXPECT_EQ(describe(run.back()), describe(straight->back())) << "the show's last refresh";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SeekTable,
    testing::Values(
        SeekCase{"RightThenLeft",
                 [](const auto&) {
                   return script({at(60, "right"), at(200, "left")});
                 },
                 [](const auto& s) {
                   const double on = refresh_at_or_after(time_of(s, 60) + 5);
                   return std::vector<double>{on, on + 140 * refresh_s - 5};
                 }},
        SeekCase{"JBackOverASceneChangeThenL",
                 [](const auto& s) {
                   const long r = first_refresh(s, 3);
                   return script({at(r + 5, "j"), at(r + 50, "l")});
                 },
                 [](const auto& s) {
                   const double back = refresh_at_or_after(time_of(s, first_refresh(s, 3) + 5) - 10);
                   return std::vector<double>{back, back + 45 * refresh_s + 10};
                 }},
        // The digits go by the music's length, which the show's end follows within a few per cent.
        SeekCase{"DigitsToEachTenth",
                 [](const auto&) {
                   std::vector<std::string> keys;
                   for (int d = 1; d <= 9; ++d) keys.push_back(at(10 * d, std::to_string(d)));
                   return script(keys);
                 },
                 [](const auto& s) {
                   std::vector<double> tenths;
                   for (int d = 1; d <= 9; ++d) tenths.push_back(s.back().row.time_s * d / 10);
                   return tenths;
                 },
                 0.5},
        SeekCase{"HomeAndZeroToTheFirstRefresh",
                 [](const auto&) {
                   return script({at(300, "home"), at(400, "0")});
                 },
                 [](const auto&) {
                   return std::vector<double>{0, 0};
                 }},
        SeekCase{"TwoSeeksInOneRefreshAddUp",
                 [](const auto&) {
                   return script({at(50, "right"), at(50, "l")});
                 },
                 [](const auto& s) { return std::vector<double>{time_of(s, 50) + 15}; }},
        // Paused at refresh 100; the keys that follow are pressed one by one while it stands.
        SeekCase{"PausedStaysPausedAndStepsBothWays",
                 [](const auto&) {
                   return script({at(100, "space"), at(100, "right"), at(100, "comma"), at(100, "comma"),
                                  at(100, "period"), at(100, "space")});
                 },
                 [](const auto& s) {
                   const double on = refresh_at_or_after(time_of(s, 100) + 5);
                   const double back = refresh_at_or_after(on - frame_s);
                   return std::vector<double>{on, back, refresh_at_or_after(back - frame_s)};
                 }},
        SeekCase{"RightAfterAFrameStep",
                 [](const auto&) {
                   return script({at(120, "space"), at(120, "period"), at(120, "left")});
                 },
                 [](const auto& s) { return std::vector<double>{time_of(s, 120) + frame_s - 5}; }},
        SeekCase{"PastTheEndEndsTheShowAsItsEndDoes",
                 [](const auto&) { return script(std::vector<std::string>(31, at(30, "l"))); },
                 [](const auto&) { return std::vector<double>{}; }, 2e-6, true}),
    [](const auto& info) { return info.param.name; });

// --at at each scene's first refresh and in the middle of it: the index from
// there is the straight run's to the end.
class StartAt : public Seek, public testing::WithParamInterface<int> {};

TEST_P(StartAt, IndexIsTheStraightRunsFromThatRefresh) {
  const int scene = GetParam();
  const long first = first_refresh(*straight, scene);
  const long last = static_cast<long>(
      std::find_if(straight->rbegin(), straight->rend(), [&](const Shown& r) { return r.row.scene == scene; })
          .base() -
      straight->begin());
  for (const long refresh : {first, (first + last) / 2}) {
    const fs::path dir = run_scratch / ("index" + std::to_string(refresh));
    // Written as seconds with six decimals: the refresh's own time, rounded to the microsecond.
    char moment[32];
    std::snprintf(moment, sizeof moment, "%.6f", time_of(*straight, refresh) - 1e-5);
    const RunResult r = run_demo(
        {"--headless", "--data", data->string(), "--at", moment, "--record-index", dir.string()}, keys("5"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<Shown> run = read_index(dir);
    ASSERT_EQ(run.size(), straight->size() - static_cast<size_t>(refresh - 1)) << "from " << moment;
    for (size_t i = 0; i < run.size(); ++i) {
      ASSERT_EQ(describe(run[i]), describe((*straight)[static_cast<size_t>(refresh - 1) + i])) << "row " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, StartAt, testing::Range(1, 8));

TEST_F(Seek, StartAtTheLastRefreshShowsItAndAMomentPastItIsAUsageError) {
  const fs::path dir = run_scratch / "last";
  char moment[32];
  std::snprintf(moment, sizeof moment, "%.6f", straight->back().row.time_s - 1e-5);
  RunResult r = run_demo(
      {"--headless", "--data", data->string(), "--at", moment, "--record-index", dir.string()}, keys("5"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<Shown> run = read_index(dir);
  ASSERT_EQ(run.size(), 1U);
  EXPECT_EQ(describe(run[0]), describe(straight->back()));

  std::snprintf(moment, sizeof moment, "%.3f", straight->back().row.time_s + 0.1);
  r = run_demo({"--headless", "--data", data->string(), "--at", moment}, keys("5"));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("demo: --at "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("past the end of the show, which is "), std::string::npos) << r.err;
}

// The sound of a run started at a moment is the straight run's from there.
TEST_F(Seek, StartAtHearsTheStraightRunsSound) {
  const fs::path whole = run_scratch / "whole";
  const fs::path part = run_scratch / "part";
  ASSERT_EQ(
      run_demo({"--headless", "--data", data->string(), "--record", whole.string()}, keys("5")).exit_code, 0);
  const RunResult r =
      run_demo({"--headless", "--data", data->string(), "--at", "7.5", "--record", part.string()}, keys("5"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<uint8_t> all = read_file(whole / "audio.wav");
  const std::vector<uint8_t> tail = read_file(part / "audio.wav");
  ASSERT_GT(tail.size(), 44U);
  ASSERT_LT(tail.size(), all.size());
  // The same bytes after the header: the tail of the straight run's sound, to the sample.
  EXPECT_TRUE(std::equal(tail.begin() + 44, tail.end(), all.end() - static_cast<long>(tail.size() - 44)));
}

// The run-up to a later moment leaves the music unmixed until a few seconds
// before it: the sound from that moment on is still the straight run's, to the sample.
TEST(StartAtSound, AfterASkippedRunUpIsTheStraightRunsSound) {
  const ScratchDir scratch("demo-e2e-seek-skip");
  const fs::path whole = scratch / "whole";
  ASSERT_EQ(
      run_demo({"--headless", "--data", DEMO_DATA_DIR, "--record", whole.string()}, keys("5")).exit_code, 0);
  const std::vector<uint8_t> all = read_file(whole / "audio.wav");
  for (const char* moment : {"33.3", "1:40"}) {
    const fs::path part = scratch / "part";
    const RunResult r = run_demo(
        {"--headless", "--data", DEMO_DATA_DIR, "--at", moment, "--record", part.string()}, keys("5"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<uint8_t> tail = read_file(part / "audio.wav");
    ASSERT_GT(tail.size(), 44U);
    ASSERT_LT(tail.size(), all.size());
    EXPECT_TRUE(std::equal(tail.begin() + 44, tail.end(), all.end() - static_cast<long>(tail.size() - 44)))
        << "from " << moment;
  }
}

}  // namespace
