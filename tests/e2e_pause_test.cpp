// The viewer's pause and frame step, driven headless through the keys a test
// hands the run (DEMO_TEST_KEYS): in virtual time a pause moves no time, so
// the recording is the one an unpaused run makes, and Esc still ends the show.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "tests/dialogue_text.h"
#include "tests/e2e_support.h"

namespace {

using namespace e2e;

// Every file of a recording, by its path inside it.
std::map<fs::path, std::vector<uint8_t>> recording(const fs::path& dir) {
  std::map<fs::path, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir)] = read_file(entry.path());
  return files;
}

RunOptions with_keys(const std::string& script) {
  RunOptions o = keys("5");
  o.environment = {{"DEMO_TEST_KEYS", script}};
  return o;
}

class Pause : public testing::Test {
 protected:
  void SetUp() override {
    data = scratch / "data";
    fill_fixture_data(data);
  }
  RunResult record(const fs::path& dir, const RunOptions& o) {
    return run_demo({"--headless", "--data", data.string(), "--record", dir.string()}, o);
  }
  // The refresh at which each scene first shows in an unpaused recording.
  std::vector<long> scene_starts(const fs::path& dir) {
    std::vector<long> starts;
    int scene = 0;
    for (const FrameRow& row : read_frames_csv(dir / "frames.csv")) {
      if (row.scene != scene) starts.push_back(row.frame + 1);  // frame f shows refresh f + 1
      scene = row.scene;
    }
    return starts;
  }
  ScratchDir scratch{"demo-e2e-pause"};
  fs::path data;
};

struct ScriptCase {
  std::string name;
  // The keys, from the refreshes at which the unpaused run's scenes begin
  // (1 to 7, then 0 at the end).
  std::function<std::string(const std::vector<long>& starts)> script;
};

// Cases print by name.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class PausedRun : public Pause, public testing::WithParamInterface<ScriptCase> {};

TEST_P(PausedRun, RecordsWhatAnUnpausedRunRecords) {
  const fs::path plain = scratch / "plain";
  const RunResult unpaused = record(plain, keys("5"));
  ASSERT_EQ(unpaused.exit_code, 0) << unpaused.err;
  const std::vector<long> starts = scene_starts(plain);
  ASSERT_EQ(starts.size(), 8u);

  const fs::path held = scratch / "held";
  const std::string script = GetParam().script(starts);
  const RunResult paused = record(held, with_keys(script));
  ASSERT_EQ(paused.exit_code, 0) << script << "\n" << paused.err;
  EXPECT_EQ(paused.out, unpaused.out);
  EXPECT_EQ(paused.err, "");
  const auto expected = recording(plain);
  const auto got = recording(held);
  ASSERT_EQ(got.size(), expected.size()) << script;
  for (const auto& [path, bytes] : expected) {
    const auto found = got.find(path);
    ASSERT_NE(found, got.end()) << path;
    EXPECT_TRUE(found->second == bytes) << path << " differs with the keys " << script;
  }
}

std::string at(long refresh, const std::string& keys) {
  std::string script;
  size_t from = 0;
  while (from <= keys.size()) {
    const size_t space = keys.find(' ', from);
    const std::string key = keys.substr(from, space == std::string::npos ? std::string::npos : space - from);
    script += (script.empty() ? "" : ",") + std::to_string(refresh) + ":" + key;
    if (space == std::string::npos) break;
    from = space + 1;
  }
  return script;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PausedRun,
    testing::Values(
        ScriptCase{"PausedAndResumed", [](const auto&) { return at(20, "space space"); }},
        // Steps of one frame's budget, the last of them across the change to scene 2.
        ScriptCase{"SteppedAcrossASceneChange",
                   [](const auto& s) { return at(s[1] - 4, "space period period period period space"); }},
        ScriptCase{"PausedAgainAndAgain",
                   [](const auto& s) {
                     return at(s[2], "pause pause") + "," + at(s[3] + 1, "space period space") + "," +
                            at(s[4], "space") + "," + at(s[4] + 10, "space");
                   }},
        // With no keys left, a paused show goes on.
        ScriptCase{"LeftPausedWhenTheKeysRunOut", [](const auto& s) { return at(s[5], "space"); }},
        // The show ends during the steps; the keys left over are never pressed.
        ScriptCase{"SteppedPastTheEnd",
                   [](const auto& s) {
                     std::string steps = "space";
                     for (int i = 0; i < 30; ++i) steps += " period";
                     return at(s[7] - 6, steps);
                   }},
        ScriptCase{"KeysAfterTheEndAreNeverPressed", [](const auto& s) { return at(s[7] + 1000, "space"); }}),
    [](const auto& info) { return info.param.name; });

TEST_F(Pause, EscWhilePausedEndsTheShowWhereTheClockStands) {
  const fs::path plain = scratch / "plain";
  ASSERT_EQ(record(plain, keys("5")).exit_code, 0);
  const fs::path held = scratch / "held";
  // Paused at refresh 100, one step of 1/35 s to refresh 102, then Esc.
  const RunResult r = record(held, with_keys(at(100, "space period escape")));
  EXPECT_EQ(r.exit_code, 255) << r.err;
  EXPECT_EQ(r.out, dialogue::hint + dialogue::card_menu + "^C\n");
  const auto all = read_frames_csv(plain / "frames.csv");
  const auto rows = read_frames_csv(held / "frames.csv");
  ASSERT_EQ(rows.size(), 102u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].frame, all[i].frame);
    EXPECT_EQ(rows[i].scene_frame, all[i].scene_frame);
    EXPECT_EQ(rows[i].ticks, all[i].ticks);
  }
  EXPECT_EQ(read_file(held / "frames" / "000101.png"), read_file(plain / "frames" / "000101.png"));
}

TEST_F(Pause, KeysThatCannotBeReadAreAUsageError) {
  const RunResult r = run_demo({"--headless", "--data", data.string()}, with_keys("10:space,ten:right"));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("demo: DEMO_TEST_KEYS: \"ten:right\" is not REFRESH:KEY"), std::string::npos) << r.err;
}

}  // namespace
