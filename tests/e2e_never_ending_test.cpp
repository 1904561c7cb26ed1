// Modules whose order sequence never reaches a scene's end order, or reaches
// it only the second time round: nobody watches a run in virtual time, so one
// that can never end stops with its files complete; one that comes back to
// the order ends as always.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

using namespace e2e;

namespace {

constexpr int never_ending_exit_code = 7;
constexpr const char* never_message =
    "demo: the music never plays order 6; scene 3 runs until it is stopped\n";
constexpr const char* stop_message =
    "demo: the music has been through its whole sequence without order 6; scene 3 would never end, so the "
    "run "
    "stops here\n";

uint32_t little_endian(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

struct SequenceCase {
  const char* name;
  int orders;
  std::map<int, int> jumps;
  int exit_code;
  bool warned;
  int last_scene;  // the last scene frames.csv shows
};

class NeverEnding : public testing::TestWithParam<SequenceCase> {
 protected:
  ScratchDir scratch{"demo-e2e-never-ending"};
};

TEST_P(NeverEnding, StopsWithItsFilesCompleteOrEndsAsAlways) {
  const SequenceCase& c = GetParam();
  const fs::path data = scratch / "data";
  const fs::path out = scratch / "out";
  fill_fixture_data(data);
  write_file(data / "demo.gdm", make_module(c.orders, 32, c.jumps));

  const RunResult r = run_demo({"--headless", "--data", data.string(), "--record", out.string()}, keys("5"));
  ASSERT_FALSE(r.timed_out) << "the run did not stop by itself";
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_EQ(r.err.find(never_message) != std::string::npos, c.warned) << r.err;
  EXPECT_EQ(r.err.find(stop_message) != std::string::npos, c.exit_code == never_ending_exit_code) << r.err;

  // frames.csv ends with a whole row, and its rows number the PNGs there are.
  const std::vector<uint8_t> csv = read_file(out / "frames.csv");
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv.back(), '\n');
  const auto rows = read_frames_csv(out / "frames.csv");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().frame + 1, static_cast<long>(rows.size()));
  EXPECT_TRUE(fs::exists(out / "frames" / "000000.png"));
  int last_scene = 0;
  for (const FrameRow& row : rows) last_scene = std::max(last_scene, row.scene);
  EXPECT_EQ(last_scene, c.last_scene);

  // The WAV header's sizes are those of the file.
  const std::vector<uint8_t> wav = read_file(out / "audio.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(little_endian(wav, 4), wav.size() - 8);
  EXPECT_EQ(little_endian(wav, 40), wav.size() - 44);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, NeverEnding,
    testing::Values(
        // Order 5 goes back to order 0: orders 6 to 12 are never played.
        SequenceCase{"LoopsBeforeAnEndOrder", 13, {{5, 0}}, never_ending_exit_code, true, 3},
        // Order 5 skips to 7; order 13 comes back to 6, and 6 to 13 repeat.
        SequenceCase{"SkipsAnEndOrderOnceAndComesBack", 14, {{5, 7}, {13, 6}}, 0, false, 7}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

}  // namespace
