// Modules whose order sequence never reaches a scene's end order, reaches it
// only the second time round, or plays it so briefly that the scene's looks
// miss it: nobody watches a run in virtual time, so one that can never end
// stops with its files complete; one whose looks meet the order in the end
// ends as always.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

using namespace e2e;

namespace {

constexpr int never_ending_exit_code = 7;

uint32_t little_endian(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

// The fixture module with some orders cut short by a pattern break after
// their first rows; with exact_rows, a row lasts exactly 10 ms (tempo 250 at
// speed 1) rather than 2.5 s / 255.
std::vector<uint8_t> module_with(int orders, const std::map<int, int>& jumps,
                                 const std::map<int, int>& short_orders, bool exact_rows) {
  std::vector<uint8_t> mod = make_module(orders, 32, jumps);
  constexpr size_t patterns_at = 20 + 31 * 30 + 2 + 128 + 4;
  auto cell = [&](int pattern, int row, int channel) {
    return mod.begin() + static_cast<long>(patterns_at + static_cast<size_t>(pattern) * 1024 +
                                           static_cast<size_t>(row * 4 + channel) * 4);
  };
  for (const auto& [order, rows] : short_orders) {
    auto brk = cell(order, rows - 1, 3);
    brk[2] = 0x0D;
    brk[3] = 0x00;
  }
  if (exact_rows) cell(0, 0, 2)[3] = 250;
  return mod;
}

enum class Ending { normally, never_plays, looks_past };

struct SequenceCase {
  const char* name;
  int orders;
  std::map<int, int> jumps;
  std::map<int, int> short_orders;  // order -> the rows it plays
  bool exact_rows;
  Ending ending;
  int last_scene;      // the last scene frames.csv shows
  int end_order;       // of the scene whose looks miss it at first, or -1
  const char* stderr;  // what stderr says of it, or nullptr for nothing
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
  write_file(data / "demo.gdm", module_with(c.orders, c.jumps, c.short_orders, c.exact_rows));

  const RunResult r = run_demo({"--headless", "--data", data.string(), "--record", out.string()}, keys("5"));
  ASSERT_FALSE(r.timed_out) << "the run did not stop by itself";
  EXPECT_EQ(r.exit_code, c.ending == Ending::normally ? 0 : never_ending_exit_code) << r.err;
  if (c.stderr != nullptr)
    EXPECT_NE(r.err.find(c.stderr), std::string::npos) << r.err;
  else
    EXPECT_EQ(r.err.find("demo: the music"), std::string::npos) << r.err;

  // frames.csv ends with a whole row, and its rows number the PNGs there are.
  const std::vector<uint8_t> csv = read_file(out / "frames.csv");
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv.back(), '\n');
  const auto rows = read_frames_csv(out / "frames.csv");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().frame + 1, static_cast<long>(rows.size()));
  EXPECT_TRUE(fs::exists(out / "frames" / "000000.png"));
  char last_png[16];
  std::snprintf(last_png, sizeof last_png, "%06ld.png", rows.back().frame);
  EXPECT_TRUE(fs::exists(out / "frames" / last_png));
  int last_scene = 0;
  for (const FrameRow& row : rows) last_scene = std::max(last_scene, row.scene);
  EXPECT_EQ(last_scene, c.last_scene);

  // The scene whose looks missed its end order heard the order more than once.
  if (c.end_order >= 0) {
    int heard = 0;
    int scene = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
      const bool in_order = rows[i].order == c.end_order;
      if (scene < 0 && in_order) scene = rows[i].scene;
      if (rows[i].scene == scene && in_order && (i == 0 || rows[i - 1].order != c.end_order)) ++heard;
    }
    EXPECT_GE(heard, 2) << "the scene met its order at its first look";
  }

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
        SequenceCase{
            "LoopsBeforeAnEndOrder",
            13,
            {{5, 0}},
            {},
            false,
            Ending::never_plays,
            3,
            -1,
            "demo: the music never plays order 6; scene 3 runs until it is stopped\n"
            "demo: the music has been through its whole sequence without order 6; scene 3 would never "
            "end, so the run stops here\n"},
        // Order 5 skips to 7; order 13 comes back to 6, and 6 to 13 repeat.
        SequenceCase{"SkipsAnEndOrderOnceAndComesBack",
                     14,
                     {{5, 7}, {13, 6}},
                     {},
                     false,
                     Ending::normally,
                     7,
                     -1,
                     nullptr},
        // Order 8 lasts four rows, about 40 ms, and the shaking picture looks
        // once every 100 ms: a later pass brings a look into it.
        SequenceCase{"PlaysAnEndOrderBetweenLooks", 13, {}, {{8, 4}}, false, Ending::normally, 7, 8, nullptr},
        // A pass of 3.6 s, 36 of the shaking picture's frames, with order 8 a
        // single row: every pass puts the looks in the same places, all of
        // them outside it.
        SequenceCase{
            "PlaysAnEndOrderWhereNoLookFalls",
            13,
            {},
            {{7, 7}, {8, 1}},
            true,
            Ending::looks_past,
            4,
            8,
            "demo: the music plays order 8 for 10 ms a pass, but scene 4 has looked past it through 16 "
            "passes and would never end, so the run stops here\n"}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

}  // namespace
