#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_state.h"
#include "demo/picture_scenes.h"
#include "demo/random.h"
#include "headless_devices.h"
#include "platform/capture/frame_crc.h"
#include "platform/capture/recorder.h"
#include "platform/machine/options.h"
#include "platform/machine/show.h"
#include "platform/screen/dac.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"
#include "scratch_dir.h"
#include "tests/headless_devices.h"

namespace {

// A 320x200 picture whose every pixel of row r holds r + 1.
WorkBuffer row_numbered_picture() {
  WorkBuffer picture;
  for (int offset = 0; offset < picture_bytes; ++offset)
    picture.bytes[offset] = static_cast<uint8_t>(offset / 320 + 1);
  return picture;
}

// The generator's state just before its next two draws below n give dx and dy.
uint32_t state_before_draws(uint16_t n, uint16_t dx, uint16_t dy) {
  reset_demo_state();
  uint16_t previous = random_below(n);
  uint32_t before_previous = 0;
  for (;;) {
    const uint32_t before = demo_state().random_state;
    const uint16_t value = random_below(n);
    if (previous == dx && value == dy) return before_previous;
    previous = value;
    before_previous = before;
  }
}

class PictureFrame : public testing::Test {
 protected:
  // The machine whose screen, DAC and clock the show uses.
  const Machine machine_{headless_options()};
  void SetUp() override {
    options().headless = true;
    reset_demo_state();
    vga_screen->bytes.fill(0xEE);
  }
  const WorkBuffer picture_ = row_numbered_picture();
  WorkBuffer target_;
};

TEST_F(PictureFrame, StillPictureDrawsNothingFromTheGenerator) {
  target_.bytes[0] = 0x99;  // left over from before the first frame
  WorkBuffer picture = picture_;
  picture.bytes[1] = 0;
  picture_frame(picture, target_, 0, 0);
  EXPECT_EQ(demo_state().random_state, 0u);
  EXPECT_EQ(vga_screen->bytes[0], 1);
  EXPECT_EQ(vga_screen->bytes[1], 0);  // colour 0 shows the cleared target
  EXPECT_EQ(vga_screen->bytes[63999], 200);
  EXPECT_EQ(vga_screen->bytes[64000], 0xEE);
  for (int offset = 0; offset < picture_bytes; ++offset) ASSERT_EQ(target_.bytes[offset], 0) << offset;
}

TEST_F(PictureFrame, ShakeOf19x19BringsTheBottomBackAtTheTop) {
  demo_state().random_state = state_before_draws(20, 19, 19);
  picture_frame(picture_, target_, 20, 0);
  // Picture rows 185 to 199 show in screen rows 0 to 14.
  EXPECT_EQ(vga_screen->bytes[0], 186);
  EXPECT_EQ(vga_screen->bytes[83], 187);
  EXPECT_EQ(vga_screen->bytes[4562], 200);
  EXPECT_EQ(vga_screen->bytes[4563], 0);
  EXPECT_EQ(vga_screen->bytes[19 * 320 + 18], 0);
  EXPECT_EQ(vga_screen->bytes[19 * 320 + 19], 1);
  // The tail of the target is never cleared: rows 181 to 184 stay there.
  for (int offset = 0; offset < picture_bytes; ++offset) ASSERT_EQ(target_.bytes[offset], 0) << offset;
  EXPECT_EQ(target_.bytes[(19 + 181) * 320 + 19], 182);
}

TEST_F(PictureFrame, HorizontalOffsetIsDrawnFirst) {
  demo_state().random_state = state_before_draws(2, 1, 0);
  picture_frame(picture_, target_, 2, 0);
  EXPECT_EQ(vga_screen->bytes[0], 0);
  EXPECT_EQ(vga_screen->bytes[1], 1);
  EXPECT_EQ(vga_screen->bytes[320], 1);  // the last pixel of picture row 0 opens row 1
  EXPECT_EQ(vga_screen->bytes[321], 2);
}

}  // namespace

// The shaking scene's frames through a recording index: every refresh labelled
// frame k shows the picture drawn at the generator's k-th pair of the scene,
// also during the wait that follows each frame, and the last frame is listed.
class ShakingSceneRecording : public HeadlessDevices {};

TEST_F(ShakingSceneRecording, EveryRowShowsTheFrameItNames) {
  constexpr int frames = 6;
  constexpr int scene = 4;
  const ScratchDir dir("shaking_index");
  recorder_start(dir.path(), RecordedFrames::crcs);
  reset_demo_state();
  for (int c = 0; c < 256; ++c) dac_write(static_cast<uint8_t>(c), 0, 0, 0);
  const WorkBuffer picture = row_numbered_picture();
  WorkBuffer target;
  set_video_mode(0x13);
  demo_state().random_state = 12345;
  show_scene_begins(scene);
  for (int k = 0; k < frames; ++k) {
    picture_frame(picture, target, 20, 100);
    end_of_frame();
  }
  show_scene_begins(0);
  wait_retrace();
  ASSERT_FALSE(recorder_close().has_value());

  // What frame k shows, drawn again from the same generator state.
  std::vector<uint32_t> drawn{0};
  demo_state().random_state = 12345;
  WorkBuffer again;
  for (int k = 1; k <= frames; ++k) {
    picture_frame(picture, again, 20, 0);
    drawn.push_back(frame_crc(vga_screen, dac_table()));
  }

  std::ifstream csv(dir.path() / "frames.csv");
  std::ifstream crcs(dir.path() / "frames.crc32");
  std::string row;
  std::getline(csv, row);
  std::map<int, int> rows_of_frame;
  std::string crc;
  while (std::getline(csv, row) && std::getline(crcs, crc)) {
    std::vector<std::string> fields;
    std::stringstream columns(row);
    for (std::string field; std::getline(columns, field, ',');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 6u) << row;
    if (std::stoi(fields[2]) != scene) continue;
    const int k = std::stoi(fields[3]);
    ASSERT_GE(k, 1) << "a row of the scene before its first frame: " << row;
    ASSERT_LE(k, frames) << row;
    ++rows_of_frame[k];
    EXPECT_EQ(std::stoul(crc, nullptr, 16), drawn[k]) << "row " << row << " shows another frame";
  }
  // Each frame stands 100 ms: seven refreshes name it, the last one too.
  for (int k = 1; k <= frames; ++k) EXPECT_GE(rows_of_frame[k], 7) << "frame " << k;
}
