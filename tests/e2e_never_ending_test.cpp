// Modules whose order sequence never reaches a scene's end order, reaches it
// only the second time round, or plays it so briefly that the scene's looks
// miss it: nobody watches a run in virtual time, so one that can never end
// stops with its files complete; one whose looks meet the order in the end
// ends as always.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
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

// Cases print by name.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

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
        // once every 100 ms: its looks miss it in the first three passes
        // (order 3, a row short, puts them there), and the fourth brings one
        // into it.
        SequenceCase{
            "PlaysAnEndOrderBetweenLooks", 13, {}, {{3, 31}, {8, 4}}, false, Ending::normally, 7, 8, nullptr},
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

// An XM of no patterns and an order sequence of one entry: libopenmpt gives
// the music no length and no order ever comes.
std::vector<uint8_t> module_without_a_length() {
  std::vector<uint8_t> xm;
  auto text = [&](const std::string& s, size_t size) {
    for (size_t i = 0; i < size; ++i) xm.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  };
  auto u16 = [&](unsigned v) {
    xm.push_back(static_cast<uint8_t>(v));
    xm.push_back(static_cast<uint8_t>(v >> 8));
  };
  text("Extended Module: ", 17);
  text("no length", 20);
  xm.push_back(0x1A);
  text("fixture", 20);
  u16(0x104);
  u16(20 + 256);  // the header's size, 32 bits
  u16(0);
  // orders, restart, channels, patterns, instruments, flags, speed, tempo
  for (unsigned v : {1u, 0u, 4u, 0u, 0u, 1u, 6u, 125u}) u16(v);
  xm.resize(xm.size() + 256, 0);
  return xm;
}

struct LengthlessCase {
  const char* name;
  std::vector<std::string> args;  // besides --data
  bool window;                    // real time, with SDL's dummy drivers
  bool looping_module;            // the module that loops before scene 3's end order instead
  const char* stderr;
};

void PrintTo(const LengthlessCase& c, std::ostream* os) { *os << c.name; }

class NoWayToEnd : public testing::TestWithParam<LengthlessCase> {
 protected:
  ScratchDir scratch{"demo-e2e-no-way-to-end"};
};

TEST_P(NoWayToEnd, EndsAsAShowThatCanNeverEnd) {
  const LengthlessCase& c = GetParam();
  const fs::path data = scratch / "data";
  fill_fixture_data(data);
  write_file(data / "demo.gdm",
             c.looping_module ? module_with(13, {{5, 0}}, {}, false) : module_without_a_length());
  std::vector<std::string> args = c.args;
  for (std::string& arg : args)
    if (arg.rfind("OUT", 0) == 0) arg = (scratch / "out").string() + arg.substr(3);
  args.insert(args.end(), {"--data", data.string()});
  RunOptions o = keys("5");
  o.timeout_seconds = 60;
  if (c.window) o.environment = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
  const RunResult r = run_demo(args, o);
  ASSERT_FALSE(r.timed_out) << "the run did not stop by itself";
  EXPECT_EQ(r.exit_code, never_ending_exit_code) << r.err;
  EXPECT_NE(r.err.find(c.stderr), std::string::npos) << r.err;
  if (fs::exists(scratch / "out" / "frames.csv")) {
    const std::vector<uint8_t> csv = read_file(scratch / "out" / "frames.csv");
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv.back(), '\n');
  }
}

const char* const no_length =
    "demo: the music has no length; scene 1 would never end, so the run stops here\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, NoWayToEnd,
    testing::Values(
        LengthlessCase{"RecordingInVirtualTime", {"--headless", "--record", "OUT"}, false, false, no_length},
        LengthlessCase{"Window", {"--fps", "35"}, true, false, no_length},
        LengthlessCase{"WindowStartedAtALaterScene", {"--from-scene", "6"}, true, false, no_length},
        // The silent run-up in virtual time meets scene 3, which the music never lets end.
        LengthlessCase{"WindowRunningUpThroughASceneThatNeverEnds",
                       {"--from-scene", "6"},
                       true,
                       true,
                       "demo: the music has been through its whole sequence without order 6; "
                       "scene 3 would never end, so the run stops here\n"}),
    [](const testing::TestParamInfo<LengthlessCase>& info) { return std::string(info.param.name); });

// A video of a show that can never end: the message stands on a line of its
// own, not after the progress drawn over itself, and the progress's last line
// says where the video stopped, past the music's length.
TEST(NeverEndingVideo, SaysWhereItStoppedOnALineOfItsOwn) {
  if (std::system("ffprobe -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
  ScratchDir scratch{"demo-e2e-never-ending-video"};
  const fs::path data = scratch / "data";
  fill_fixture_data(data);
  write_file(data / "demo.gdm", module_with(13, {{5, 0}}, {}, false));
  const fs::path video = scratch / "show.mkv";
  const RunResult r = run_demo({"--headless", "--data", data.string(), "--video", video.string()}, keys("5"));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, never_ending_exit_code) << r.err;
  std::vector<std::string> lines;
  std::stringstream err(r.err);
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 2u) << r.err;
  for (const std::string& line : lines) {
    const size_t message = line.find("demo: ");
    if (message != std::string::npos) {
      EXPECT_EQ(message, 0u) << "glued to the progress: " << line;
    }
  }
  const std::string& last = lines.back();
  double at = 0;
  ASSERT_EQ(std::sscanf(last.c_str(), "\rvideo: stopped at %lf s", &at), 1) << last;
  EXPECT_EQ(last.find('%'), std::string::npos) << "a share of a length the show has passed: " << last;
  const std::string probe =
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + video.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(probe.c_str(), "r"), pclose);
  char duration[64] = {};
  ASSERT_TRUE(pipe && std::fgets(duration, sizeof duration, pipe.get()));
  EXPECT_NEAR(std::atof(duration), at, 0.1);
}

}  // namespace
