// The whole show, run as a user runs it: keys on stdin, a data directory,
// headless in virtual time, judged by its output, exit code and recording.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/dialogue_text.h"
#include "tests/e2e_support.h"
#include "tests/sound_fixtures.h"

namespace {

using namespace e2e;

using dialogue::card_menu;
using dialogue::dma_menu;
using dialogue::hint;
using dialogue::irq_menu;
using dialogue::port_menu;

class Show : public ::testing::Test {
 protected:
  void SetUp() override {
    data = scratch / "data";
    out = scratch / "out";
    fill_fixture_data(data);
  }
  std::vector<std::string> headless(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--headless", "--data", data.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  ScratchDir scratch{"demo-e2e-show"};
  fs::path data;
  fs::path out;
};

TEST_F(Show, FullShowRunsEverySceneInOrderAndEndsAtEachEndOrder) {
  const RunResult r = run_demo(headless({"--record", out.string()}), keys("5"));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, hint + card_menu);

  const auto rows = read_frames_csv(out / "frames.csv");
  ASSERT_FALSE(rows.empty());
  const int end_order[8] = {0, 2, 4, 6, 8, 10, 11, 12};
  int scene = 0;
  std::vector<int> seen;
  for (size_t i = 0; i < rows.size(); ++i) {
    const FrameRow& row = rows[i];
    if (row.scene != scene) {
      // Scenes follow one another in order, and the show ends with scene 0.
      if (row.scene != 0) {
        EXPECT_EQ(row.scene, scene + 1) << "at frame " << row.frame;
      }
      if (scene > 0) {
        // A scene ends at a poll that read its end order, which may fall
        // after the scene's last refresh: the next refresh still hears it.
        EXPECT_EQ(row.order, end_order[scene]) << "scene " << scene << " ended at order " << row.order;
      }
      scene = row.scene;
      seen.push_back(scene);
    }
    // Within a scene, the music never passes its end order unnoticed for more
    // than one frame (plus the shaking picture's wait).
    if (scene > 0 && row.order == end_order[scene]) {
      const double limit = (scene == 4 ? 0.1 : 0.0) + 2.0 / 35 + 0.03;
      size_t j = i;
      while (j < rows.size() && rows[j].scene == scene) ++j;
      ASSERT_LT(j, rows.size());
      EXPECT_LE(rows[j].time_s - row.time_s, limit) << "scene " << scene << " ran on past its end order";
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0}));
  for (const auto& row : rows)
    EXPECT_TRUE(fs::exists(
        out / "frames" /
        (std::string(6 - std::to_string(row.frame).size(), '0') + std::to_string(row.frame) + ".png")));
  EXPECT_TRUE(fs::exists(out / "audio.wav"));
}

TEST_F(Show, HeadlessRunsAreDeterministic) {
  const fs::path out2 = out.string() + "2";
  // A 16-bit card, so that no dither noise can hide under an 8-bit card's resolution.
  const RunResult a = run_demo(headless({"--record", out.string()}), keys("5"));
  const RunResult b = run_demo(headless({"--record", out2.string()}), keys("5"));
  ASSERT_EQ(a.exit_code, 0) << a.err;
  ASSERT_EQ(b.exit_code, 0) << b.err;
  EXPECT_EQ(read_file(out / "frames.csv"), read_file(out2 / "frames.csv"));
  EXPECT_EQ(read_file(out / "audio.wav"), read_file(out2 / "audio.wav"));
  EXPECT_EQ(read_file(out / "frames" / "000200.png"), read_file(out2 / "frames" / "000200.png"));
}

struct DialogueCase {
  std::vector<std::string> args;
  std::string keys;
  std::string expected;
};

TEST_F(Show, DialogueBytesWithAndWithoutSetupArgument) {
  const std::vector<DialogueCase> cases = {
      {{}, "5", hint + card_menu},
      {{"-S"}, "5234", hint + card_menu + port_menu + irq_menu + dma_menu},
      {{"-s"}, "1xxx", hint + card_menu + port_menu + irq_menu + dma_menu},
      // The first of the demo's own arguments decides, wherever the port's options stand.
      {{"-s", "--fps", "70"}, "9999", hint + card_menu + port_menu + irq_menu + dma_menu},
      {{"/s"}, "5", hint + card_menu},
      {{"-ss"}, "5", hint + card_menu},
      {{"x", "-s"}, "5", hint + card_menu},
      // A key other than 1 to 6 at the card menu: the show runs without sound.
      {{}, "q", hint + card_menu},
      // The end of input counts as any other key.
      {{"-S"}, "", hint + card_menu + port_menu + irq_menu + dma_menu},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = headless();
    args.insert(args.begin(), c.args.begin(), c.args.end());
    const RunResult r = run_demo(args, keys(c.keys));
    EXPECT_EQ(r.exit_code, 0) << c.keys << "\n" << r.err;
    EXPECT_EQ(r.out, c.expected) << "keys " << c.keys;
  }
}

TEST_F(Show, DialogueIsTranscodedForUtf8Terminals) {
  const RunResult r = run_demo(headless(), utf8_keys("5"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("   2. Sound Bl\xC3\xA6ster 1.0\n"), std::string::npos) << r.out;
}

struct FailureCase {
  std::string name;
  std::function<void(const fs::path&)> damage;
  std::string expected_tail;
  int exit_code;
};

TEST_F(Show, DataFailuresEndWithTheirMessage) {
  const std::vector<FailureCase> cases = {
      {"missing module", [](const fs::path& d) { fs::remove(d / "demo.gdm"); }, "\nModule does not exist\n",
       0},
      {"module of no known format",
       [](const fs::path& d) { write_file(d / "demo.gdm", std::vector<uint8_t>(3000, 0x5A)); },
       "\nBad file format ID string\n", 0},
      {"corrupt module", [](const fs::path& d) { write_file(d / "demo.gdm", sound_test::truncated_gdm()); },
       "\nModule is corrupt\n", 0},
      {"truncated picture",
       [](const fs::path& d) {
         auto pcx = read_file(d / "tunna.pcx");
         pcx.resize(500);  // shorter than header, marker and palette
         write_file(d / "tunna.pcx", pcx);
       },
       "Runtime error 100 at load_pcx(tunna.pcx).\n", 100},
      {"missing driver file", [](const fs::path& d) { fs::remove(d / "SB16.MSE"); },
       "\nMSE disk read failure\n", 0},
      {"driver file of another kind",
       [](const fs::path& d) {
         write_file(d / "SB16.MSE", {'M', 'Z', 0, 1});
       },
       "\nMSE has invalid identification string\n", 0},
  };
  for (const auto& c : cases) {
    fs::remove_all(data);
    fill_fixture_data(data);
    c.damage(data);
    const RunResult r = run_demo(headless(), keys("5"));
    ASSERT_FALSE(r.timed_out) << c.name;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
    ASSERT_GE(r.out.size(), c.expected_tail.size()) << c.name;
    EXPECT_EQ(r.out.substr(r.out.size() - c.expected_tail.size()), c.expected_tail)
        << c.name << ": " << r.out;
  }
}

TEST_F(Show, ReadOnlyDataFilesArePresent) {
  for (const char* name : {"demo.gdm", "tunna.pcx", "porno.kul", "SB16.MSE"})
    chmod((data / name).c_str(), 0444);
  const RunResult r = run_demo(headless(), keys("5"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, hint + card_menu);
}

TEST_F(Show, MissingPicturesAreSkippedSilently) {
  for (const char* name : {"bontuu.pcx", "bounty.pcx", "onan.pcx", "grit.pcx", "porno.kul"})
    fs::remove(data / name);
  const RunResult r = run_demo(headless(), keys("5"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, hint + card_menu);
}

TEST_F(Show, InterruptEndsWithTheBreakEnding) {
  // SIGTERM during the show: "^C", exit code 255. The long orders keep it in scene 1.
  fs::remove_all(data);
  fill_fixture_data(data, 64);
  RunOptions opts = keys("q");
  opts.environment = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
  opts.timeout_seconds = 30;
  opts.signal_after_ms = 1500;
  opts.signal = SIGTERM;
  const RunResult r = run_demo({"--data", data.string(), "--fps", "35"}, opts);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 255) << r.err;
  EXPECT_EQ(r.out, hint + card_menu + "^C\n");
}

}  // namespace
