/*
 * Drives the sync log through whole shows of scenes and frames, then reads the file back as parsed
 * lines. The fixture gives each test a fresh machine running in real time and a scratch directory.
 * The log is opened before the calls it should record and closed before its file is read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/capture/sync_log.h"
#include "platform/time/clock_control.h"
#include "platform/time/threaded_real_time.h"
#include "tests/headless_devices.h"
#include "tests/scratch_dir.h"

namespace {

// One parsed log line: "scene 1 <ns>" or "frames 1 3 <ns>", where 3 is the count.
struct Line {
  std::string kind;
  int scene = 0;
  long long count = 0;  // frames lines only
  long long ns = 0;
};

// A file that cannot be opened also gives no lines, so callers assert the open first.
std::vector<Line> read_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<Line> lines;
  for (std::string text; std::getline(in, text);) {
    std::istringstream fields(text);
    Line line;
    fields >> line.kind >> line.scene;
    if (line.kind == "frames") fields >> line.count;
    fields >> line.ns;
    lines.push_back(line);
  }
  return lines;
}

class SyncLogFile : public testing::Test {
 protected:
  void SetUp() override {
    machine_.emplace(headless_options());
    use_real_time(std::make_unique<ThreadedRealTime>());
    clock_start(false);
  }
  // Members are destroyed in reverse order, so without this reset scratch_ would go before the
  // machine.
  void TearDown() override { machine_.reset(); }
  std::optional<Machine> machine_;
  ScratchDir scratch_{"platform_sync_log"};
};

// Each scene's first frame is stamped, and the scene it follows says how many
// frames it showed; the end of the show (scene 0) is no scene.
TEST_F(SyncLogFile, StampsEachScenesFirstFrameAndCountsTheFramesBefore) {
  const auto file = scratch_.path() / "sync.txt";
  std::string error;
  ASSERT_TRUE(sync_log_open(file, error)) << error;
  sync_log_frame_shown();  // before the first scene: the dialogue's text screen
  sync_log_scene_begins(1);
  for (int i = 0; i < 3; ++i) sync_log_frame_shown();
  sync_log_scene_begins(2);
  sync_log_frame_shown();
  sync_log_scene_begins(0);
  sync_log_frame_shown();
  Machine::current().sync_log().close();

  // Six frames were shown but four lines come out: the frames before scene 1 and after scene 0
  // belong to no scene.
  const std::vector<Line> lines = read_lines(file);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].kind, "scene");
  EXPECT_EQ(lines[0].scene, 1);
  EXPECT_EQ(lines[1].kind, "frames");
  EXPECT_EQ(lines[1].scene, 1);
  EXPECT_EQ(lines[1].count, 3);
  EXPECT_GE(lines[1].ns, lines[0].ns);
  EXPECT_EQ(lines[2].kind, "scene");
  EXPECT_EQ(lines[2].scene, 2);
  EXPECT_GE(lines[2].ns, lines[1].ns);
  EXPECT_EQ(lines[3].kind, "frames");
  EXPECT_EQ(lines[3].scene, 2);
  EXPECT_EQ(lines[3].count, 1);
  // With a single frame, the scene's first frame is also its last, so both lines carry the same
  // time.
  EXPECT_EQ(lines[3].ns, lines[2].ns);
}

TEST_F(SyncLogFile, VirtualTimeIsNotLogged) {
  const auto file = scratch_.path() / "sync.txt";
  std::string error;
  ASSERT_TRUE(sync_log_open(file, error)) << error;
  // Replaces the real time that SetUp started, after the log has opened successfully.
  clock_start(true);
  sync_log_scene_begins(1);
  sync_log_frame_shown();
  sync_log_scene_begins(2);
  Machine::current().sync_log().close();
  EXPECT_TRUE(read_lines(file).empty());
}

TEST_F(SyncLogFile, AFileThatCannotBeMadeSaysWhy) {
  std::string error;
  // The directory "missing" is never created, so the file has no parent to be made in.
  EXPECT_FALSE(sync_log_open(scratch_.path() / "missing" / "sync.txt", error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
