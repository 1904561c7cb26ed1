// Captures that meet a full disk or a kill: every file they leave is
// readable and agrees with the others. The recording's audio.wav states the
// samples it holds, frames.csv ends with a whole row and every row has its
// whole PNG; the video decodes without an error up to where it ends.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "tests/e2e_support.h"
#include "tests/png_file.h"

namespace {

using namespace e2e;

bool have_ffmpeg() {
  return std::system("ffprobe -version > /dev/null 2>&1") == 0 &&
         std::system("ffmpeg -version > /dev/null 2>&1") == 0;
}

// A small tmpfs over a folder for as long as the object lives.
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, const std::string& size) : dir_(dir) {
    fs::create_directories(dir);
    const std::string options = "size=" + size;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      error_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (error_.empty()) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // Why there is none, or empty.
  const std::string& error() const { return error_; }

 private:
  fs::path dir_;
  std::string error_;
};

// stderr and stdout of a command.
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

bool is_whole_png(const fs::path& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  Png png;
  return file && read_png_into(file.get(), &png) && png.pixels.size() == 64'000;
}

// The seconds of sound audio.wav holds beyond what its header states
// (negative: the header states more than it holds).
double wav_unstated_seconds(const fs::path& wav_path) {
  const std::vector<uint8_t> wav = read_file(wav_path);
  EXPECT_GE(wav.size(), 44u) << wav_path;
  if (wav.size() < 44) return 0;
  const uint32_t stated = le32(wav, 40);
  EXPECT_EQ(le32(wav, 4), 36 + stated + stated % 2);
  const auto held = static_cast<double>(wav.size() - 44) - stated % 2;
  return (held - stated) / le32(wav, 28);
}

// The recording in dir holds together: frames.csv ends with a whole row,
// its rows number the frames from 0, and every row's PNG is whole. After a
// failure (not a kill) no PNG is left without its row, nor any partial file.
// The number of rows.
size_t expect_recording_agrees(const fs::path& dir, bool killed) {
  const std::vector<uint8_t> csv = read_file(dir / "frames.csv");
  EXPECT_FALSE(csv.empty());
  EXPECT_EQ(csv.empty() ? 0 : csv.back(), '\n') << "frames.csv ends mid-row";
  const std::vector<FrameRow> rows = read_frames_csv(dir / "frames.csv");
  std::set<std::string> listed;
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].frame, static_cast<long>(k));
    char name[32];
    std::snprintf(name, sizeof name, "%06ld.png", rows[k].frame);
    listed.insert(name);
    EXPECT_TRUE(is_whole_png(dir / "frames" / name)) << name << " is listed but not whole";
  }
  for (const auto& entry : fs::directory_iterator(dir / "frames")) {
    const std::string name = entry.path().filename();
    if (killed) {
      EXPECT_TRUE(entry.path().extension() == ".png" || entry.path().extension() == ".part") << name;
    } else {
      EXPECT_TRUE(listed.count(name)) << name << " is left without its row";
    }
  }
  return rows.size();
}

// The video decodes without a single error, and holds some of the show.
void expect_video_plays(const fs::path& file) {
  EXPECT_EQ(run("ffmpeg -nostdin -v error -i '" + file.string() + "' -f null -"), "") << file;
  const std::string last =
      run("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" + file.string() +
          "' | tail -n 1");
  EXPECT_GT(std::atof(last.c_str()), 0.5) << file << ": " << last;
}

// A fixture show of about 8 s (13 orders of 64 rows), run on a pipe for the
// card key: long enough to be stopped in its middle.
class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffprobe or ffmpeg is not installed";
    fill_fixture_data(data, 64);
  }
  // Runs the demo with these capture options; `stop` is polled, and once it
  // answers true the run gets `signal`.
  PtyResult run_show(const std::vector<std::string>& capture, const std::function<bool()>& stop = nullptr,
                     int signal = SIGKILL) {
    std::vector<std::string> args{"--headless", "--data", data.string()};
    args.insert(args.end(), capture.begin(), capture.end());
    PtyOptions o;
    o.input = PtyOptions::Input::pipe;
    o.pipe_keys = "5";
    if (stop) {
      o.when = [stop](const std::string&) { return stop(); };
      o.act = [signal](pid_t pid) { kill(pid, signal); };
    }
    return run_demo_pty(args, o);
  }
  ScratchDir scratch{"demo-e2e-capture-faults"};
  fs::path data = scratch / "data";
  fs::path out = scratch / "out";
};

struct FullDiskCase {
  const char* name;
  std::vector<std::string> capture;  // the options, with DIR for the small disk
  const char* size;                  // the disk's
  bool recording;
  const char* video;       // the video's file name, or nullptr
  bool video_kept = true;  // false: no frame fits, and no file is left rather than a header alone
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

const FullDiskCase full_disk_cases[] = {
    {"RecordingFramesAtTheirRefresh",
     {"--record", "DIR/rec", "--record-threads", "1"},
     "600k",
     true,
     nullptr},
    {"RecordingFramesOnThreads", {"--record", "DIR/rec", "--record-threads", "4"}, "600k", true, nullptr},
    {"Mp4", {"--video", "DIR/show.mp4"}, "300k", false, "show.mp4"},
    {"Mkv", {"--video", "DIR/show.mkv"}, "300k", false, "show.mkv"},
    {"RecordingAndMp4", {"--record", "DIR/rec", "--video", "DIR/show.mp4"}, "2m", true, "show.mp4"},
    // The header fits, the first second's pictures do not.
    {"Mp4WithRoomForNoFrame", {"--video", "DIR/show.mp4"}, "8k", false, "show.mp4", false},
    {"MkvWithRoomForNoFrame", {"--video", "DIR/show.mkv"}, "8k", false, "show.mkv", false},
};

class FullDisk : public Capture, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, LeavesFilesThatAgreeAndEndsWithOneMessage) {
  const FullDiskCase& c = GetParam();
  const SmallDisk disk(out, c.size);
  if (!disk.error().empty()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();
  std::vector<std::string> capture = c.capture;
  for (std::string& option : capture)
    if (option.rfind("DIR", 0) == 0) option = out.string() + option.substr(3);
  const PtyResult r = run_show(capture);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  std::vector<std::string> messages;
  std::stringstream lines(r.err);
  for (std::string line; std::getline(lines, line, '\n');)
    if (line.find("demo: ") != std::string::npos) messages.push_back(line);
  ASSERT_EQ(messages.size(), 1u) << r.err;
  // On a line of its own, not after the video's progress.
  const std::string& message = messages[0];
  EXPECT_TRUE(message.rfind("demo: cannot write the recording file " + out.string(), 0) == 0 ||
              message.rfind("demo: cannot write the video file " + out.string(), 0) == 0)
      << message;
  EXPECT_TRUE(message.ends_with(": No space left on device")) << message;
  if (c.recording) {
    EXPECT_GT(expect_recording_agrees(out / "rec", false), 1u);
    EXPECT_EQ(wav_unstated_seconds(out / "rec" / "audio.wav"), 0);
  }
  if (c.video != nullptr && c.video_kept) expect_video_plays(out / c.video);
  if (c.video != nullptr && !c.video_kept) {
    EXPECT_FALSE(fs::exists(out / c.video)) << "a file no player opens";
  }
}

INSTANTIATE_TEST_SUITE_P(Captures, FullDisk, ::testing::ValuesIn(full_disk_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct KillCase {
  const char* name;
  const char* video;  // the video's file name, or nullptr for the recording alone
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class Killed : public Capture, public ::testing::WithParamInterface<KillCase> {};

TEST_P(Killed, LeavesFilesThatAgree) {
  const KillCase& c = GetParam();
  std::vector<std::string> capture{"--record", (out / "rec").string(), "--record-threads", "4"};
  if (c.video != nullptr) capture.insert(capture.end(), {"--video", (out / c.video).string()});
  // Killed in the middle: some seconds of the show are written.
  const fs::path csv = out / "rec" / "frames.csv";
  const PtyResult r = run_show(capture, [&] {
    std::error_code error;
    return fs::file_size(csv, error) > 6'000 && !error;
  });
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.exit_code, 128 + SIGKILL) << "the show ended before the kill: " << r.err;
  const size_t rows = expect_recording_agrees(out / "rec", true);
  EXPECT_GT(rows, 100u);
  const double unstated = wav_unstated_seconds(out / "rec" / "audio.wav");
  EXPECT_GE(unstated, 0);
  EXPECT_LE(unstated, 1.0);
  if (c.video != nullptr) expect_video_plays(out / c.video);
}

INSTANTIATE_TEST_SUITE_P(Captures, Killed,
                         ::testing::Values(KillCase{"Recording", nullptr},
                                           KillCase{"RecordingAndMp4", "show.mp4"},
                                           KillCase{"RecordingAndMkv", "show.mkv"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Capture, AVideoStoppedByABreakSaysWhereItStopped) {
  const fs::path file = out / "show.mp4";
  fs::create_directories(out);
  const PtyResult r = run_show(
      {"--video", file.string()},
      [&] {
        std::error_code error;
        return fs::file_size(file, error) > 50'000 && !error;
      },
      SIGTERM);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.exit_code, 255) << r.err;
  const size_t last = r.err.rfind("video: ");
  ASSERT_NE(last, std::string::npos) << r.err;
  int percent = -1;
  double at = 0, of = 0;
  ASSERT_EQ(std::sscanf(r.err.c_str() + last, "video: stopped at %lf s (%d%% of %lf s)", &at, &percent, &of),
            3)
      << r.err;
  EXPECT_LT(at, of);
  // On a line of its own, not over the progress the break cut short, which has its end.
  const size_t stopped = r.err.find("\rvideo: stopped at");
  ASSERT_NE(stopped, std::string::npos) << r.err;
  ASSERT_GT(stopped, 0u);
  EXPECT_EQ(r.err[stopped - 1], '\n') << r.err;
  // The figures are shown rounded to a tenth of a second, the percentage cut down.
  EXPECT_NEAR(percent + 0.5, at / of * 100, 0.5 + 0.05 / of * 100 * 2) << r.err;
  expect_video_plays(file);
}

// stdout and stderr a pipe nobody reads any more (`demo ... | head -c 400`
// once head has had its bytes): the show and its video go on to the end.
TEST_F(Capture, AClosedPipeForItsOutputLetsTheVideoRunToTheEnd) {
  const fs::path file = out / "show.mkv";
  fs::create_directories(out);
  int keys[2], output[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(pipe(output), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // As a shell starts it: SIGPIPE not ignored, whatever this process does with it.
    signal(SIGPIPE, SIG_DFL);
    dup2(keys[0], 0);
    dup2(output[1], 1);
    dup2(output[1], 2);
    for (int fd : {keys[0], keys[1], output[0], output[1]}) close(fd);
    exec_demo({"--headless", "--data", data.string(), "--video", file.string()}, {});
  }
  close(keys[0]);
  close(output[1]);
  close(output[0]);
  ASSERT_EQ(write(keys[1], "5", 1), 1);
  close(keys[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_video_plays(file);
  // The fixture show lasts about 8 s: the video holds all of it.
  const std::string duration =
      run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'");
  EXPECT_GT(std::atof(duration.c_str()), 7.0) << duration;
}

// A sync log on a full device fails as every capture does: exit 1 and one
// message naming it and the cause.
TEST(SyncLog, OnAFullDeviceEndsWithOneMessage) {
  ScratchDir scratch{"demo-e2e-sync-log"};
  const fs::path data = scratch / "data";
  fill_fixture_data(data);
  RunOptions o = keys("5");
  o.environment = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
  const RunResult r = run_demo({"--fps", "35", "--data", data.string(), "--sync-log", "/dev/full"}, o);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "demo: cannot write the sync log file /dev/full: No space left on device\n");
}

// --- One run per capture target ---------------------------------------------

// Holds the lock a run takes on its capture target, as another run would.
class OtherRun {
 public:
  // A folder, or a file holding `bytes`.
  explicit OtherRun(const fs::path& target, const std::string& bytes = "") {
    if (bytes.empty()) {
      fs::create_directories(target);
      fd_ = open(target.c_str(), O_RDONLY | O_DIRECTORY);
    } else {
      std::ofstream(target, std::ios::binary) << bytes;
      fd_ = open(target.c_str(), O_WRONLY);
    }
    locked_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~OtherRun() {
    if (fd_ >= 0) close(fd_);
  }
  OtherRun(const OtherRun&) = delete;
  OtherRun& operator=(const OtherRun&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

// Every file under dir with its bytes.
std::map<std::string, std::vector<uint8_t>> contents(const fs::path& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = read_file(entry.path());
  return files;
}

struct BusyCase {
  const char* name;
  std::vector<std::string> capture;  // OUT is the scratch folder
  const char* target;                // the one the other run holds, in OUT
  bool folder;
  const char* message;  // after "demo: " and the target
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class BusyTarget : public testing::TestWithParam<BusyCase> {
 protected:
  ScratchDir scratch{"demo-e2e-busy-target"};
};

TEST_P(BusyTarget, EndsAtOnceNamingItAndLeavesTheOtherRunsFilesAlone) {
  const BusyCase& c = GetParam();
  const fs::path data = scratch / "data";
  const fs::path out = scratch / "out";
  fill_fixture_data(data);
  fs::create_directories(out);
  const fs::path target = out / c.target;
  // What the other run has written so far.
  if (c.folder) {
    fs::create_directories(target / "frames");
    write_file(target / "frames.csv", {'f', 'r', 'a', 'm', 'e', '\n'});
    write_file(target / "frames" / "000000.png", {1, 2, 3});
  }
  const OtherRun other(target, c.folder ? "" : "the other run's video");
  ASSERT_TRUE(other.locked());
  const auto before = contents(out);
  std::vector<std::string> args{"--headless", "--data", data.string()};
  for (std::string arg : c.capture) {
    if (arg.rfind("OUT", 0) == 0) arg = out.string() + arg.substr(3);
    args.push_back(arg);
  }
  const RunResult r = run_demo(args, keys("5"));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "demo: " + std::string(c.message) + " " + target.string() + " is in use by another run\n");
  EXPECT_EQ(r.out, "") << "the run went on to the dialogue";
  EXPECT_EQ(contents(out), before);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, BusyTarget,
    testing::Values(BusyCase{"Recording", {"--record", "OUT/rec"}, "rec", true, "the recording folder"},
                    BusyCase{"RecordingFromALaterScene",
                             {"--record", "OUT/rec", "--from-scene", "4"},
                             "rec",
                             true,
                             "the recording folder"},
                    BusyCase{"Index", {"--record-index", "OUT/rec"}, "rec", true, "the recording folder"},
                    BusyCase{"Video", {"--video", "OUT/show.mkv"}, "show.mkv", false, "the video file"},
                    BusyCase{"VideoBesideARecording",
                             {"--record", "OUT/rec", "--video", "OUT/show.mp4"},
                             "show.mp4",
                             false,
                             "the video file"}),
    [](const testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

// A run that was killed holds nothing: the system let go of its lock.
TEST(BusyTarget, AKilledRunsLockIsGone) {
  ScratchDir scratch{"demo-e2e-killed-holder"};
  const fs::path data = scratch / "data";
  const fs::path rec = scratch / "rec";
  fill_fixture_data(data);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const OtherRun other(rec);
    if (write(ready[1], other.locked() ? "y" : "n", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char locked = 0;
  ASSERT_EQ(read(ready[0], &locked, 1), 1);
  close(ready[0]);
  ASSERT_EQ(locked, 'y');
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  const RunResult r = run_demo({"--headless", "--data", data.string(), "--record", rec.string()}, keys("5"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// --- A folder that holds an earlier recording -------------------------------

struct EarlierCase {
  const char* name;
  std::vector<std::string> first;  // each with --record or --record-index DIR after it
  std::vector<std::string> second;
};

void PrintTo(const EarlierCase& c, std::ostream* os) { *os << c.name; }

class EarlierRecording : public testing::TestWithParam<EarlierCase> {
 protected:
  ScratchDir scratch{"demo-e2e-earlier-recording"};
};

TEST_P(EarlierRecording, IsReplacedAsAWhole) {
  const EarlierCase& c = GetParam();
  const fs::path data = scratch / "data";
  const fs::path rec = scratch / "rec";
  fill_fixture_data(data);
  fs::create_directories(rec);
  // Not the recording's: it stays.
  write_file(rec / "notes.txt", {'k', 'e', 'e', 'p'});
  auto record = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--headless", "--data", data.string()});
    args.push_back(rec.string());
    const RunResult r = run_demo(args, keys("5"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
  };
  record(c.first);
  record(c.second);
  const bool pictures = std::find(c.second.begin(), c.second.end(), "--record") != c.second.end();
  EXPECT_EQ(fs::exists(rec / "audio.wav"), pictures);
  EXPECT_EQ(fs::exists(rec / "frames.crc32"), !pictures);
  EXPECT_EQ(read_file(rec / "notes.txt"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  // The second run's rows, and a PNG for each of them and no other.
  const std::vector<FrameRow> rows = read_frames_csv(rec / "frames.csv");
  ASSERT_FALSE(rows.empty());
  std::set<std::string> listed;
  for (const FrameRow& row : rows) {
    char name[32];
    std::snprintf(name, sizeof name, "%06ld.png", row.frame);
    listed.insert(name);
  }
  std::set<std::string> found;
  if (fs::exists(rec / "frames"))
    for (const auto& entry : fs::directory_iterator(rec / "frames")) found.insert(entry.path().filename());
  EXPECT_EQ(found, pictures ? listed : std::set<std::string>{});
  if (pictures) {
    std::vector<uint8_t> wav = read_file(rec / "audio.wav");
    ASSERT_GE(wav.size(), 44u);
    // The sound of the second run alone: its frames' time, to a refresh.
    const double seconds = static_cast<double>(le32(wav, 40)) / le32(wav, 28);
    EXPECT_NEAR(seconds, rows.back().time_s - rows.front().time_s, 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EarlierRecording,
    testing::Values(
        EarlierCase{"ALaterSceneAfterTheWholeShow", {"--record"}, {"--from-scene", "6", "--record"}},
        EarlierCase{"AnIndexAfterARecording", {"--record"}, {"--record-index"}},
        EarlierCase{"ARecordingAfterAnIndex", {"--record-index"}, {"--from-scene", "5", "--record"}}),
    [](const testing::TestParamInfo<EarlierCase>& info) { return std::string(info.param.name); });

}  // namespace
