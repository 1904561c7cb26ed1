// The show on the data set the build generates, as the README runs it.

#include <gtest/gtest.h>

#include "tests/e2e_support.h"

namespace {

using namespace e2e;

TEST(GeneratedShow, RunsEveryScenePastItsEndOrderToTheEnd) {
  const ScratchDir scratch("demo-generated-show");
  const fs::path out = scratch / "recording";
  const RunResult r = run_demo({"--headless", "--data", DEMO_DATA_DIR, "--record", out.string()}, keys("5"));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // Each scene starts once the one before has seen its end order, and the
  // music is heard in every scene: the recording holds all of them.
  const int end_order[8] = {0, 2, 4, 6, 8, 10, 11, 12};
  std::vector<int> scenes;
  for (const FrameRow& row : read_frames_csv(out / "frames.csv")) {
    if (scenes.empty() || row.scene != scenes.back()) {
      // The poll that ended the scene before read its end order, which the
      // music still plays at this first refresh of the next.
      if (!scenes.empty() && scenes.back() > 0) {
        EXPECT_EQ(row.order, end_order[scenes.back()]) << "after scene " << scenes.back();
      }
      scenes.push_back(row.scene);
    }
  }
  EXPECT_EQ(scenes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0}));
  const auto wav = read_file(out / "audio.wav");
  EXPECT_GT(wav.size(), 44100u * 4 * 90) << "at least 90 s of 16-bit stereo sound";
}

}  // namespace
