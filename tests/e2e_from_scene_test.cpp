// A show started at a later scene: its recording is the full run's from the
// instant that scene begins, refresh for refresh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/e2e_support.h"

namespace {

using namespace e2e;

// The samples of a 16-bit WAV file.
std::vector<int16_t> wav_samples(const fs::path& path) {
  const std::vector<uint8_t> bytes = read_file(path);
  std::vector<int16_t> samples;
  if (bytes.size() < 44) return samples;
  samples.resize((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

std::string row_text(const FrameRow& r) {
  return std::to_string(r.time_s) + "," + std::to_string(r.scene) + "," + std::to_string(r.scene_frame) +
         "," + std::to_string(r.order) + "," + std::to_string(r.ticks);
}

class FromScene : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    scratch = new ScratchDir("demo-e2e-from-scene");
    data = new fs::path(*scratch / "data");
    full = new fs::path(*scratch / "full");
    fill_fixture_data(*data);
    const RunResult r =
        run_demo({"--headless", "--data", data->string(), "--record", full->string()}, keys("5"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete data;
    delete full;
    delete scratch;
  }
  static ScratchDir* scratch;
  static fs::path* data;
  static fs::path* full;
};

ScratchDir* FromScene::scratch = nullptr;
fs::path* FromScene::data = nullptr;
fs::path* FromScene::full = nullptr;

TEST_P(FromScene, RecordingIsTheFullRunsFromTheScenesStart) {
  const int scene = GetParam();
  const ScratchDir part_scratch("demo-e2e-from-scene-part");
  const fs::path part = part_scratch / "recording";
  const RunResult r = run_demo({"--headless", "--data", data->string(), "--record", part.string(),
                                "--from-scene", std::to_string(scene)},
                               keys("5"));
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const auto all = read_frames_csv(*full / "frames.csv");
  const auto rows = read_frames_csv(part / "frames.csv");
  const auto first =
      std::find_if(all.begin(), all.end(), [&](const FrameRow& row) { return row.scene == scene; });
  ASSERT_NE(first, all.end());
  const auto skipped = static_cast<size_t>(first - all.begin());
  ASSERT_EQ(rows.size(), all.size() - skipped);
  for (size_t i = 0; i < rows.size(); ++i) {
    const FrameRow& expected = all[skipped + i];
    // Its frames are numbered from 0: the recording starts here.
    ASSERT_EQ(rows[i].frame, static_cast<long>(i));
    ASSERT_EQ(row_text(rows[i]), row_text(expected)) << "row " << i;
    char name[32];
    std::snprintf(name, sizeof name, "%06ld.png", expected.frame);
    char own[32];
    std::snprintf(own, sizeof own, "%06zu.png", i);
    ASSERT_EQ(read_file(part / "frames" / own), read_file(*full / "frames" / name))
        << own << " against " << name;
  }

  // audio.wav is the full run's tail. The player's dither makes samples
  // differ by a step or two; a shift by even one frame differs by far more.
  const auto whole = wav_samples(*full / "audio.wav");
  const auto tail = wav_samples(part / "audio.wav");
  ASSERT_LE(tail.size(), whole.size());
  // The scene began between the refresh before its first row and that row (44.1 kHz stereo).
  const double start = first == all.begin() ? 0.0 : (first - 1)->time_s;
  const double missing = static_cast<double>(whole.size() - tail.size()) / 2 / 44100;
  EXPECT_GE(missing, start - 1e-4);
  EXPECT_LE(missing, first->time_s + 1e-4);
  int worst = 0;
  const size_t offset = whole.size() - tail.size();
  for (size_t i = 0; i < tail.size(); ++i) worst = std::max(worst, std::abs(whole[offset + i] - tail[i]));
  EXPECT_LE(worst, 2);
}

INSTANTIATE_TEST_SUITE_P(Scenes, FromScene, testing::Range(1, 8));

}  // namespace
