// The timeline's small pictures, chapters and length, made by a second run of
// the program in the background: they are what the show itself shows.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/machine/background_previews.h"
#include "tests/e2e_support.h"
#include "tests/png_file.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

TEST(BackgroundPreviews, AreTheShowsOwnPicturesScenesAndLength) {
  const ScratchDir scratch("demo-e2e-previews");
  const fs::path data = scratch / "data";
  fill_fixture_data(data);
  const fs::path rec = scratch / "rec";
  ASSERT_EQ(run_demo({"--headless", "--data", data.string(), "--record", rec.string()}, keys("5")).exit_code,
            0);
  const std::vector<FrameRow> rows = read_frames_csv(rec / "frames.csv");
  ASSERT_FALSE(rows.empty());

  BackgroundPreviews previews(DEMO_BINARY);
  Options options;
  options.data_dir = data;
  previews.start(options, {'5'});
  ShowFigures figures;
  for (int i = 0; i < 300 && figures.show_length == 0; ++i) {
    std::this_thread::sleep_for(50ms);
    previews.fill(figures);
  }
  ASSERT_GT(figures.show_length, 0) << "the background run never said where the show ends";
  EXPECT_NEAR(static_cast<double>(figures.show_length) / 1e9, rows.back().time_s, 0.015);
  for (int scene = 1; scene <= 7; ++scene) {
    const auto first =
        std::find_if(rows.begin(), rows.end(), [&](const FrameRow& r) { return r.scene == scene; });
    ASSERT_NE(first, rows.end());
    // A scene begins between the refresh before its first row and that row.
    const double start = static_cast<double>(figures.scene_starts[static_cast<size_t>(scene)]) / 1e9;
    EXPECT_LE(start, first->time_s + 1e-6) << "scene " << scene;
    EXPECT_GE(start, first->time_s - 0.0143) << "scene " << scene;
  }
  // A picture for every whole second, none for a moment before the first.
  EXPECT_FALSE(previews.picture_at(-1).has_value());
  for (int64_t second = 0; second * 1'000'000'000 < figures.show_length; ++second) {
    const auto picture = previews.picture_at(second * 1'000'000'000 + 500'000'000);
    ASSERT_TRUE(picture.has_value()) << second;
    EXPECT_GE(picture->time, second * 1'000'000'000);
    EXPECT_LT(picture->time, second * 1'000'000'000 + 15'000'000);
    // It is the recorded frame of its refresh, every fourth pixel of every fourth row.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const FrameRow& r) {
      return r.time_s * 1e9 >= static_cast<double>(picture->time) - 1000;
    });
    ASSERT_NE(row, rows.end());
    char name[32];
    std::snprintf(name, sizeof name, "%06ld.png", row->frame);
    const Png frame = read_png(rec / "frames" / name);
    ASSERT_EQ(frame.width, 320U);
    int same = 0;
    for (int y = 0; y < preview_height; ++y) {
      for (int x = 0; x < preview_width; ++x) {
        const png_color want =
            frame.palette[frame.pixels[static_cast<size_t>((y * 4 + 1) * 320 + x * 4 + 1)]];
        const uint8_t* got = &picture->rgb[static_cast<size_t>((y * preview_width + x) * 3)];
        same += want.red == got[0] && want.green == got[1] && want.blue == got[2];
      }
    }
    EXPECT_EQ(same, preview_width * preview_height) << "the picture at " << second << " s";
  }
}

}  // namespace
