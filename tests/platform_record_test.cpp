// The recording of a virtual-time run: frames.csv, the PNG frames (encoded
// at their refresh or on worker threads) and audio.wav, and the audio
// output's clock.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_out.h"
#include "platform/audio/audio_pump.h"
#include "platform/audio/sdl/sdl_audio_device.h"
#include "platform/capture/frame_crc.h"
#include "platform/capture/png_pipeline.h"
#include "platform/capture/png_writer.h"
#include "platform/capture/wav_writer.h"
#include "platform/exit/exit.h"
#include "platform/machine/machine.h"
#include "platform/machine/option_parser.h"
#include "platform/machine/options.h"
#include "platform/machine/show.h"
#include "platform/screen/dac.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"
#include "platform/time/clock_control.h"
#include "tests/headless_devices.h"
#include "tests/png_file.h"
#include "tests/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t ms = 1'000'000;

// A source whose every sample tells which frame and channel it is.
class Ramp : public AudioSource {
 public:
  explicit Ramp(int channels) : channels_(channels) {}
  // The low byte is zero, so the conversion to 8 bits loses nothing. Frame 0 gives -25600 on
  // channel 0 and -23808 on channel 1. The largest value with two channels is (99 + 7) * 256 =
  // 27136, which still fits 16 bits. The pattern repeats after 200 frames.
  static int16_t sample(int64_t frame, int channel) {
    return static_cast<int16_t>(((frame % 200) - 100 + 7 * channel) * 256);
  }
  // The position carries on from one call to the next, so the samples do not depend on how the
  // caller splits its pulls, and rendered is also the count of frames pulled so far.
  void render(int16_t* out, size_t frames) override {
    for (size_t f = 0; f < frames; ++f, ++rendered) {
      for (int c = 0; c < channels_; ++c) out[f * channels_ + c] = sample(rendered, c);
    }
  }
  int64_t rendered = 0;

 private:
  int channels_;
};

// Splits at commas without any quoting. A missing file gives no rows, and an empty last cell is
// dropped, so callers check the row count and row width before they index.
std::vector<std::vector<std::string>> read_csv(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream cells_in(line);
    std::string cell;
    while (std::getline(cells_in, cell, ',')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// A file that cannot be opened reads as an empty string, not as an error, so a size check should
// come before any fixed offset is used.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads a little-endian number by starting at its last byte: the bytes 40 1F give 0x1F40, which is
// 8000. The cast to uint8_t keeps a char above 127 from being sign-extended into the upper bits.
// The caller must make sure that at + size lies inside the string.
uint32_t le(const std::string& bytes, size_t at, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// Six digits with leading zeros, so frame 41 is 000041.png. That takes 11 bytes with the
// terminator and leaves room in the buffer for longer numbers.
std::string frame_name(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "%06d.png", k);
  return name;
}

// The exact time of refresh k in seconds.
double refresh_seconds(int k) { return k * 800.0 * 449.0 / 25'175'000.0; }

// Starts a headless machine that records into a fresh scratch directory. The options must be
// filled in before start_test_machine, and any machine left by an earlier test has to be ended
// first.
class Recording : public testing::Test {
 protected:
  void SetUp() override {
    end_test_machine();
    dir = scratch_ / "recording";
    options() = Options{};
    options().headless = true;
    options().record_dir = dir;
    start_test_machine();
  }
  // The close comes before the end because only a close completes the recording; ending alone may
  // drop frames that are still waiting. Tests that have closed already rely on a second close
  // being harmless.
  void TearDown() override {
    Machine::current().close();
    end_test_machine();
    options() = Options{};
  }
  ScratchDir scratch_{"platform_record"};
  fs::path dir;
};

TEST_F(Recording, EveryRefreshWhileTheDisplayIsOpenIsAFrameAndARow) {
  // The order column takes whatever this probe returns. Tying it to the audio position makes it
  // predictable: at 8000 Hz the first refresh, at about 14.27 ms, comes after 114 whole frames.
  set_order_probe([] { return static_cast<int>(audio_frames_heard()); });
  Ramp source(1);
  ASSERT_TRUE(audio_open(AudioFormat{.rate = 8000, .channels = 1, .bits = 16}, &source));
  audio_start();
  start_fast_timer();
  set_video_mode(0x13);
  show_scene_begins(1);
  set_frame_rate(35);
  // Frame f puts f in the top-left pixel and red f in colour 1.
  for (int f = 1; f <= 6; ++f) {
    vga_screen[0] = static_cast<uint8_t>(f);
    dac_write(1, static_cast<uint8_t>(f), 0, 32);
    end_of_frame();
  }
  // Going back to scene 0 before the extra refresh makes row 13 show scene 0 and scene frame 0,
  // although the picture on screen is still that of frame 6.
  show_scene_begins(0);
  wait_retrace();
  set_video_mode(0x03);
  // These 100 ms would hold about seven more refreshes, so the row count below also proves that a
  // closed display records nothing.
  delay_ms(100);
  Machine::current().close();

  const auto rows = read_csv(dir / "frames.csv");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"frame", "time_s", "scene", "scene_frame", "order", "ticks"}));
  // Six frames at 35 fps end at 0.1714 s, after refresh 12; the wait adds
  // refresh 13; nothing is recorded once the display has closed.
  ASSERT_EQ(rows.size(), 14u);
  const double budget = 1.0 / 35;
  for (int k = 1; k <= 13; ++k) {
    const auto& row = rows[k];
    SCOPED_TRACE("refresh " + std::to_string(k));
    ASSERT_EQ(row.size(), 6u);
    const double t = refresh_seconds(k);
    EXPECT_EQ(std::stoi(row[0]), k - 1);
    // The point and six decimals make seven characters, so the time is always written to the
    // microsecond. Rounding can then be off by half a microsecond, which the tolerance of 0.6e-6
    // just covers.
    EXPECT_EQ(row[1].size(), row[1].find('.') + 7);
    EXPECT_NEAR(std::stod(row[1]), t, 0.6e-6);
    // Frame f is held from (f - 1) / 35 s to f / 35 s. Refresh 2 at 0.02854 s is 0.9988 budgets in
    // and still shows frame 1; refresh 3 at 0.04280 s is 1.498 budgets in and shows frame 2.
    const int shown =
        static_cast<int>(std::ceil(t / budget));  // the frame whose pacing wait holds this refresh
    EXPECT_EQ(std::stoi(row[2]), k <= 12 ? 1 : 0);
    EXPECT_EQ(std::stoi(row[3]), k <= 12 ? shown : 0);
    EXPECT_EQ(std::stoi(row[4]), static_cast<int>(std::floor(t * 8000)));
    // The ticks advance about 27.31 times a second, so the first refresh still has tick 0, the
    // third has 1 and the thirteenth has 5.
    EXPECT_EQ(std::stoul(row[5]), static_cast<unsigned long>(std::floor(t * 1'193'182 / 43'690)));

    const Png png = read_png(dir / "frames" /
                             (std::string(k - 1 < 10 ? "00000" : "0000") + std::to_string(k - 1) + ".png"));
    EXPECT_EQ(png.width, 320u);
    EXPECT_EQ(png.height, 200u);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(png.palette.size(), 256u);
    ASSERT_EQ(png.pixels.size(), 64'000u);
    // After the last end_of_frame nothing is drawn, so refresh 13 repeats the pixel and the colour
    // of frame 6.
    const int on_screen = k <= 12 ? shown : 6;
    EXPECT_EQ(png.pixels[0], on_screen);
    EXPECT_EQ(png.pixels[1], 0);
    EXPECT_EQ(png.palette[1].red, dac_to_8bit(static_cast<uint8_t>(on_screen)));
    EXPECT_EQ(png.palette[1].blue, dac_to_8bit(32));
  }
  EXPECT_FALSE(fs::exists(dir / "frames" / "000013.png"));
}

// The probe set by another test must not outlive its machine, or this row would hold that probe's
// value.
TEST_F(Recording, WithoutAProbeTheOrderIsMinusOne) {
  set_video_mode(0x13);
  wait_retrace();
  Machine::current().close();
  const auto rows = read_csv(dir / "frames.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][4], "-1");
}

struct WavCase {
  int rate, channels, bits;
};

// A format prints as its name: "8000Hz1ch8bit".
std::string format_name(const WavCase& c) {
  return std::to_string(c.rate) + "Hz" + std::to_string(c.channels) + "ch" + std::to_string(c.bits) + "bit";
}
void PrintTo(const WavCase& c, std::ostream* os) { *os << format_name(c); }

class WavRecording : public Recording, public testing::WithParamInterface<WavCase> {};

TEST_P(WavRecording, HoldsSilenceWhereNothingIsPulledAndTheSourceElsewhere) {
  const WavCase c = GetParam();
  Ramp source(c.channels);
  // Time passes before the output is opened so that the file's first sample is shown to belong to
  // the opening and not to the machine's start.
  delay_ms(10);
  ASSERT_TRUE(audio_open(AudioFormat{.rate = c.rate, .channels = c.channels, .bits = c.bits}, &source));
  const int64_t opened = clock_now();
  delay_ms(20);  // open, not started: silence
  audio_start();
  const int64_t started = clock_now();
  delay_ms(50);
  wait_retrace();
  wait_retrace();
  audio_stop();
  const int64_t stopped = clock_now();
  delay_ms(30);
  wait_retrace();
  const int64_t end = clock_now();
  Machine::current().close();
  Machine::current().close();  // a second close changes nothing

  // Frame numbers are floored on the absolute clock and then subtracted, which is not the same as
  // flooring a duration. At 11025 Hz, 30 ms and 50 ms are frames 330 and 551, so 221 frames lie
  // between them, whereas 20 ms alone would give 220.
  auto frames_at = [&](int64_t t) { return t * c.rate / 1'000'000'000; };
  const int64_t silent_before = frames_at(started) - frames_at(opened);
  const int64_t played = frames_at(stopped) - frames_at(started);
  const int64_t total = frames_at(end) - frames_at(opened);
  // The source is pulled only between start and stop. The silence on either side must come from
  // the recorder and must not use up any of the source's frames.
  EXPECT_EQ(source.rendered, played);

  const std::string wav = read_bytes(dir / "audio.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le(wav, 20, 2), 1u);
  EXPECT_EQ(le(wav, 22, 2), static_cast<uint32_t>(c.channels));
  EXPECT_EQ(le(wav, 24, 4), static_cast<uint32_t>(c.rate));
  const int bytes = c.bits / 8;
  EXPECT_EQ(le(wav, 28, 4), static_cast<uint32_t>(c.rate * c.channels * bytes));
  EXPECT_EQ(le(wav, 32, 2), static_cast<uint32_t>(c.channels * bytes));
  EXPECT_EQ(le(wav, 34, 2), static_cast<uint32_t>(c.bits));
  EXPECT_EQ(wav.substr(36, 4), "data");
  // The data size leaves out the pad byte, which is why the file's length is only checked to be at
  // least the header plus the data.
  const uint32_t data_size = le(wav, 40, 4);
  ASSERT_EQ(data_size, static_cast<uint32_t>(total * c.channels * bytes));
  EXPECT_EQ(le(wav, 4, 4), 36 + data_size + data_size % 2);  // a RIFF chunk is padded to an even size
  ASSERT_GE(wav.size(), 44 + data_size);

  auto sample_at = [&](int64_t frame, int channel) -> int {
    const size_t at = 44 + static_cast<size_t>((frame * c.channels + channel) * bytes);
    return bytes == 1 ? static_cast<uint8_t>(wav[at]) : static_cast<int16_t>(le(wav, at, 2));
  };
  // 8-bit WAV samples are unsigned with their middle at 128, while 16-bit ones are signed around
  // 0. Frame 0 of the ramp on channel 0 is therefore stored as -100 + 128 = 28 at 8 bits.
  const int silence = bytes == 1 ? 128 : 0;
  for (int64_t f = 0; f < total; ++f) {
    for (int ch = 0; ch < c.channels; ++ch) {
      int expected = silence;
      if (f >= silent_before && f < silent_before + played) {
        const int16_t s = Ramp::sample(f - silent_before, ch);
        expected = bytes == 1 ? (s >> 8) + 128 : s;
      }
      ASSERT_EQ(sample_at(f, ch), expected) << "frame " << f << " channel " << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WavRecording,
                         testing::Values(WavCase{8000, 1, 8}, WavCase{11025, 2, 16}, WavCase{22050, 1, 16},
                                         WavCase{4000, 2, 8}),
                         [](const auto& info) { return format_name(info.param); });

TEST_F(Recording, SilentOutputStillPullsTheSourceButRecordsSilence) {
  Ramp source(2);
  AudioFormat format;
  format.silent = true;
  ASSERT_TRUE(audio_open(format, &source));
  audio_start();
  delay_ms(100);
  EXPECT_EQ(audio_frames_heard(), 4410u);
  EXPECT_EQ(source.rendered, 4410);
  Machine::current().close();
  const std::string wav = read_bytes(dir / "audio.wav");
  // The default format has 4 bytes a frame, and 100 ms at 44100 Hz are 4410 frames. The sound is
  // zeroed only in the output, while the source and the count of frames heard move on as usual.
  ASSERT_EQ(le(wav, 40, 4), 4410u * 4);
  EXPECT_EQ(wav.find_first_not_of('\0', 44), std::string::npos);
}

TEST_F(Recording, AnOutputReopenedBeforeItPlayedStartsTheFileInItsFormat) {
  // A mono source is enough for the stereo opening because that output is never started, so render
  // is first called for the mono one.
  Ramp source(1);
  ASSERT_TRUE(audio_open(AudioFormat{.rate = 44100, .channels = 2, .bits = 16}, &source));
  delay_ms(5);
  ASSERT_TRUE(audio_open(AudioFormat{.rate = 8000, .channels = 1, .bits = 8}, &source));
  audio_start();
  delay_ms(10);
  Machine::current().close();
  const std::string wav = read_bytes(dir / "audio.wav");
  EXPECT_EQ(le(wav, 24, 4), 8000u);
  // 10 ms at 8000 Hz are 80 frames of one byte each. The 5 ms during which the first output was
  // open leave nothing in the file.
  EXPECT_EQ(le(wav, 40, 4), 80u);
}

// While it is written, a WAV file holds all but less than a second of what
// was written and its header states all but at most a second of what it
// holds, so that a file whose writer is killed is whole to within a second;
// once finished it states exactly what was written.
TEST(WavWriter, KeepsItsFileAndHeaderWithinASecondOfTheSound) {
  const ScratchDir scratch{"platform_wav_writer"};
  for (const WavCase c : {WavCase{8000, 1, 8}, WavCase{11025, 2, 16}, WavCase{44100, 2, 16}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.bits) + " bits");
    const fs::path path = scratch / "audio.wav";
    WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.open(path, c.rate, c.channels, c.bits, error)) << error;
    // The bytes in one second of sound, which is the unit of every bound below. It is a whole
    // multiple of the rate, so second / rate is exactly the size of one frame.
    const auto second = static_cast<size_t>(c.rate * c.channels * c.bits / 8);
    const std::vector<int16_t> chunk(static_cast<size_t>(333 * c.channels), 1000);
    size_t written = 0;
    uint32_t stated_before = 0;
    for (int k = 0; written < 3 * second; ++k) {
      // Silence and sound take turns, silence first, so both ways of writing must keep the same
      // running size. The samples are passed as 16-bit values even when the file has 8 bits, and
      // written counts the bytes of the file's own format.
      ASSERT_TRUE(k % 2 ? wav.write(chunk.data(), 333, error) : wav.write_silence(333, error)) << error;
      written += 333 * second / static_cast<size_t>(c.rate);
      // The file is read through a second stream while the writer still has it open, so only bytes
      // that have left the writer's own buffer are seen. That is what a reader would find if the
      // process were killed here.
      const std::string bytes = read_bytes(path);
      ASSERT_GE(bytes.size(), 44u);
      const size_t held = bytes.size() - 44;
      const uint32_t stated = le(bytes, 40, 4);
      EXPECT_LE(held, written);
      EXPECT_LT(written - held, second) << "after " << written << " bytes";
      EXPECT_LE(stated, held);
      EXPECT_LE(held - stated, second) << "after " << written << " bytes";
      EXPECT_EQ(le(bytes, 4, 4), 36 + stated + stated % 2);
      // The size in the header may lag behind the data but must never go back, or a file cut off
      // later would lose sound it had already declared.
      EXPECT_GE(stated, stated_before);
      stated_before = stated;
    }
    // One more frame: an odd size at 8 bits mono, which a pad byte follows.
    ASSERT_TRUE(wav.write_silence(1, error)) << error;
    written += second / static_cast<size_t>(c.rate);
    ASSERT_TRUE(wav.finish(error)) << error;
    const std::string bytes = read_bytes(path);
    EXPECT_EQ(le(bytes, 40, 4), written);
    // The pad byte counts towards the file's length and not towards the stated data size, hence
    // the separate term.
    EXPECT_EQ(bytes.size(), 44 + written + written % 2);
  }
}

// Prepares the options but starts no machine. The tests do that inside their death-test statement,
// because there the start or a later step is expected to end the process.
class RecordingFailure : public testing::Test {
 protected:
  void SetUp() override {
    end_test_machine();
    base = scratch_.path();
    options() = Options{};
    options().headless = true;
  }
  void TearDown() override {
    end_test_machine();
    options() = Options{};
  }
  ScratchDir scratch_{"platform_record_failure"};
  fs::path base;
};

TEST_F(RecordingFailure, ADirectoryThatCannotBeMadeEndsWithCode1NamingIt) {
  // A regular file used as a parent directory makes the creation fail whatever the user's
  // permissions are, so the test also works for root.
  std::ofstream(base / "plain_file") << "x";
  options().record_dir = base / "plain_file" / "rec";
  EXPECT_EXIT(start_test_machine(), testing::ExitedWithCode(1),
              "cannot write the recording file .*plain_file/rec");
}

// Refresh k's picture: a pattern and a DAC entry of its own, except that
// every fourth refresh shows the last one again (a copy of its file).
void draw_refresh(int k) {
  if (k % 4 == 3) return;
  for (int i = 0; i < picture_bytes; i += 61) vga_screen->bytes[i] = static_cast<uint8_t>(k * 7 + i / 61);
  vga_screen->bytes[0] = static_cast<uint8_t>(k);
  dac_write(static_cast<uint8_t>(k), static_cast<uint8_t>(k % 64), static_cast<uint8_t>(63 - k % 64), 9);
}

// A snapshot of the screen and the colours, taken by the member initialisers at the moment of
// construction. It has to be built after the refresh it stands for and before the next drawing.
// The picture sits behind a pointer, so a growing vector moves only the pointer.
struct Shown {
  std::unique_ptr<WorkBuffer> screen = std::make_unique<WorkBuffer>(*vga_screen);
  DacTable dac = dac_table();
};

// Draws and records refreshes first to first + count - 1; what each showed.
std::vector<Shown> record_refreshes(int first, int count) {
  std::vector<Shown> shown;
  for (int k = first; k < first + count; ++k) {
    draw_refresh(k);
    wait_retrace();
    shown.emplace_back();
  }
  return shown;
}

// The frames in dir/frames are 000000.png on without a gap, each a whole
// PNG of what its refresh showed; how many there are. (A frame being written
// when its folder was taken away may be left under its partial name.)
size_t expect_whole_frames_from_the_first(const fs::path& frames) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(frames)) count += entry.path().extension() == ".png";
  for (size_t k = 0; k < count; ++k) {
    const fs::path path = frames / frame_name(static_cast<int>(k));
    EXPECT_TRUE(fs::exists(path)) << "a gap at " << path;
    if (!fs::exists(path)) continue;
    const Png png = read_png(path);
    EXPECT_EQ(png.pixels.size(), 64'000u) << path;
    if (png.pixels.empty()) continue;
    // Every fourth refresh repeats the picture before it, so frame 7 must carry 6 in its first
    // pixel.
    const int refresh = k % 4 == 3 ? static_cast<int>(k) - 1 : static_cast<int>(k);
    EXPECT_EQ(png.pixels[0], static_cast<uint8_t>(refresh)) << path;
  }
  return count;
}

// A recording with this many workers (1 writes each frame at its refresh),
// started by the test itself: a death test starts it in its child, which
// has none of the parent's threads.
class RecordingWorkers : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    end_test_machine();
    options() = Options{};
    options().headless = true;
    options().record_dir = dir;
    options().record_threads = GetParam();
  }
  void TearDown() override {
    end_test_machine();
    options() = Options{};
  }
  // Kept out of SetUp so that each test chooses the process in which the worker threads come to
  // life. Threads do not survive a fork, so a machine started in the parent would have no workers
  // in the child.
  static void start() {
    start_test_machine();
    set_video_mode(0x13);
  }
  ScratchDir scratch_{"platform_record_workers"};
  // Depends on scratch_ being declared above it, since members are initialised in the order of
  // their declaration.
  fs::path dir = scratch_ / "recording";
};

TEST_P(RecordingWorkers, EveryFrameIsByteForByteItsOwnEncodingOnceClosed) {
  start();
  // Of these 41 refreshes, ten (3, 7 and so on to 39) show an unchanged picture, so both the
  // encoding path and the copying path are compared below.
  const std::vector<Shown> shown = record_refreshes(0, 41);
  Machine::current().close();
  size_t files = 0;
  // Counts every entry and not just the PNG files, so a partial file left behind after the close
  // would make the test fail.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "frames")) ++files;
  ASSERT_EQ(files, shown.size());
  for (size_t k = 0; k < shown.size(); ++k) {
    const fs::path expected = scratch_ / "expected.png";
    std::string error;
    // The expected file is encoded here on the test's own thread from the snapshot. Equal bytes
    // mean that no worker picked up a later picture or a neighbour's colours.
    ASSERT_TRUE(write_indexed_png(expected, *shown[k].screen, shown[k].dac, error)) << error;
    EXPECT_EQ(read_bytes(dir / "frames" / frame_name(static_cast<int>(k))), read_bytes(expected))
        << "frame " << k;
  }
}

TEST_P(RecordingWorkers, ABreakEndsWithEveryFrameOfFramesCsvWhole) {
  EXPECT_EXIT(
      {
        start();
        record_refreshes(0, 30);
        request_break();
        check_break();
      },
      testing::ExitedWithCode(255), "");
  const size_t rows = read_csv(dir / "frames.csv").size();
  // One header row and 30 refreshes. A break must finish the waiting frames before the process
  // exits, or the table would list pictures that are not on disk.
  EXPECT_EQ(rows, 31u);
  EXPECT_EQ(expect_whole_frames_from_the_first(dir / "frames"), rows - 1);
}

// Ends the machine without closing it. Frames still waiting may be dropped, so the count is only
// bounded from above, but those that exist must be whole and run on from frame 0.
TEST_P(RecordingWorkers, AResetStopsTheRecordingWithWholeFramesOnly) {
  start();
  record_refreshes(0, 30);
  end_test_machine();
  const size_t frames = expect_whole_frames_from_the_first(dir / "frames");
  EXPECT_LE(frames, 30u);
  // Nothing is still writing: what is there stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  size_t later = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "frames")) ++later;
  EXPECT_EQ(later, frames);
}

INSTANTIATE_TEST_SUITE_P(Counts, RecordingWorkers, testing::Values(1, 2, 5),
                         [](const auto& info) { return std::to_string(info.param) + "Workers"; });

// Else every recording would quietly write its frames one at a time.
TEST(ThisBuild, EncodesTheRecordingsPicturesOnWorkerThreadsWithLibpng) {
  EXPECT_EQ(png_encoder(), &encode_indexed_png);
}

class FrameFailure : public RecordingFailure, public testing::WithParamInterface<int> {
 protected:
  // The base SetUp resets options(), so the two recording options can only be set after it has
  // run.
  void SetUp() override {
    RecordingFailure::SetUp();
    options().record_dir = base / "rec";
    options().record_threads = GetParam();
  }
};

// The program's end (the machine's close) is where a frame in flight on a worker
// thread is written at the latest.
TEST_P(FrameFailure, AFrameThatCannotBeWrittenEndsWithCode1NamingIt) {
  // The folder is removed before the first refresh, which makes frame 0 the one that fails. With
  // one worker the failure is due at wait_retrace, with four it may not surface until the close.
  EXPECT_EXIT(
      {
        start_test_machine();
        fs::remove_all(base / "rec" / "frames");
        set_video_mode(0x13);
        wait_retrace();
        Machine::current().close();
      },
      testing::ExitedWithCode(1),
      "cannot write the recording file .*rec/frames/000000\\.png: No such file or directory");
}

// With four workers some of the first twelve frames may still be in flight when the folder is
// renamed, so the failing frame can be an early one and the pattern accepts a range of numbers.
// Whatever reached the old folder must still be an unbroken series of at most 12 whole frames.
TEST_P(FrameFailure, AFailureMidwayLeavesEveryEarlierFrameWhole) {
  EXPECT_EXIT(
      {
        start_test_machine();
        set_video_mode(0x13);
        record_refreshes(0, 12);
        // The frames so far, written or not, lose their folder to a plain
        // file (or, for a moment between the two, to nothing).
        fs::rename(base / "rec" / "frames", base / "rec" / "frames_before");
        std::ofstream(base / "rec" / "frames") << "x";
        record_refreshes(12, 12);
        Machine::current().close();
      },
      testing::ExitedWithCode(1),
      "cannot write the recording file .*rec/frames/0000[0-2][0-9]\\.png: "
      "(Not a directory|No such file or directory)");
  EXPECT_LE(expect_whole_frames_from_the_first(base / "rec" / "frames_before"), 12u);
}

INSTANTIATE_TEST_SUITE_P(Counts, FrameFailure, testing::Values(1, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Workers"; });

// A stand-in encoder for the pipeline: frame N (its first two bytes) becomes
// the bytes "frame N". One frame can be held until released, one can fail,
// and some take longer, so that the workers finish out of order.
struct StandIn {
  std::mutex mutex;
  std::condition_variable changed;
  int held = -1;
  int failing = -1;
  int encoded = 0;
};
StandIn stand_in;

int frame_of(const WorkBuffer& screen) { return screen.bytes[0] | screen.bytes[1] << 8; }

bool stand_in_encode(const WorkBuffer& screen, const DacTable&, std::vector<uint8_t>& png,
                     std::string& error) {
  const int frame = frame_of(screen);
  {
    std::unique_lock lock(stand_in.mutex);
    // The wait gives up the mutex, so a held frame blocks only its own worker while the others go
    // on encoding.
    stand_in.changed.wait(lock, [&] { return stand_in.held != frame; });
  }
  // The delay happens outside the lock. Inside it, the other workers would have to wait too and
  // the frames could not overtake one another.
  if (frame % 5 == 1) std::this_thread::sleep_for(std::chrono::microseconds(300));
  const std::string text = "frame " + std::to_string(frame);
  png.assign(text.begin(), text.end());
  const std::lock_guard lock(stand_in.mutex);
  // A failing frame counts as encoded as well, and a held one does not count until it has been
  // released.
  ++stand_in.encoded;
  stand_in.changed.notify_all();
  if (frame == stand_in.failing) {
    error = "cannot encode frame " + std::to_string(frame);
    return false;
  }
  return true;
}

void hold(int frame) {
  const std::lock_guard lock(stand_in.mutex);
  stand_in.held = frame;
  stand_in.changed.notify_all();
}

class Pipeline : public testing::Test {
 protected:
  void SetUp() override {
    const std::lock_guard lock(stand_in.mutex);
    stand_in.held = stand_in.failing = -1;
    stand_in.encoded = 0;
  }
  void TearDown() override { hold(-1); }

  // Frame k: a copy of the last picture when k % 3 == 2, else a picture.
  static bool is_copy(int k) { return k % 3 == 2; }
  // Frame 2 is a copy of frame 1 and so holds "frame 1"; frame 5 likewise holds "frame 4". A copy
  // never follows another copy, so going back one frame always reaches a picture.
  static std::string expected_bytes(int k) { return "frame " + std::to_string(is_copy(k) ? k - 1 : k); }
  void add(PngPipeline& pipeline, int k, const fs::path& folder) {
    if (is_copy(k)) {
      pipeline.add_copy(folder / frame_name(k));
      return;
    }
    // The same buffer is overwritten for each picture, even while earlier ones are still being
    // encoded. The expected contents can only come out if the pipeline no longer depends on this
    // buffer once add_picture has returned.
    screen_->bytes[0] = static_cast<uint8_t>(k);
    screen_->bytes[1] = static_cast<uint8_t>(k >> 8);
    pipeline.add_picture(folder / frame_name(k), *screen_, DacTable{});
  }
  void wait_for_encodings(int count) {
    std::unique_lock lock(stand_in.mutex);
    stand_in.changed.wait(lock, [&] { return stand_in.encoded >= count; });
  }

  ScratchDir scratch_{"platform_record_pipeline"};
  std::unique_ptr<WorkBuffer> screen_ = std::make_unique<WorkBuffer>();
};

struct PipelineShape {
  int workers, capacity;
};

// A shape prints as its name: "3Workers2InFlight".
std::string shape_name(const PipelineShape& c) {
  return std::to_string(c.workers) + "Workers" + std::to_string(c.capacity) + "InFlight";
}
void PrintTo(const PipelineShape& c, std::ostream* os) { *os << shape_name(c); }

class PipelineShapes : public Pipeline, public testing::WithParamInterface<PipelineShape> {};

TEST_P(PipelineShapes, WritesEveryFileWholeOnceFinished) {
  const auto [workers, capacity] = GetParam();
  PngPipeline pipeline(stand_in_encode, workers, capacity);
  constexpr int count = 60;
  for (int k = 0; k < count; ++k) add(pipeline, k, scratch_.path());
  EXPECT_FALSE(pipeline.finish().has_value());
  for (int k = 0; k < count; ++k) {
    EXPECT_EQ(read_bytes(scratch_ / frame_name(k)), expected_bytes(k)) << "frame " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PipelineShapes,
                         testing::Values(PipelineShape{1, 1}, PipelineShape{3, 1}, PipelineShape{3, 2},
                                         PipelineShape{8, 3}, PipelineShape{4, 16}),
                         [](const auto& info) { return shape_name(info.param); });

TEST_F(Pipeline, WritesNoFileBeforeAllAddedEarlierAndHoldsNoMoreThanItsCapacity) {
  PngPipeline pipeline(stand_in_encode, 4, 6);
  // The hold must be in place before frame 0 is added, or a worker could encode it at once and the
  // files would start to appear.
  hold(0);
  for (int k = 0; k < 6; ++k) add(pipeline, k, scratch_.path());
  wait_for_encodings(3);  // frames 1, 3 and 4; 2 and 5 are copies
  // Written by the producer thread and read by the test while that thread may still be blocked in
  // add, hence the atomic.
  std::atomic<bool> seventh_added{false};
  std::thread producer([&] {
    add(pipeline, 6, scratch_.path());
    seventh_added = true;
  });
  // That something does not happen cannot be waited for, so the pipeline gets 20 ms in which a
  // file written too early or a seventh frame let in would show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int k = 0; k < 6; ++k) EXPECT_FALSE(fs::exists(scratch_ / frame_name(k))) << "frame " << k;
  EXPECT_FALSE(seventh_added) << "a seventh frame in flight";
  // Frame 0 is released before the join because the producer is waiting for a free place, and the
  // join would otherwise never return.
  hold(-1);
  producer.join();
  EXPECT_FALSE(pipeline.finish().has_value());
  for (int k = 0; k <= 6; ++k) EXPECT_EQ(read_bytes(scratch_ / frame_name(k)), expected_bytes(k));
}

struct PipelineFault {
  const char* name;
  int failing_encoding;        // -1: none
  const char* missing_folder;  // frame 7's file lies in it; nullptr: frame 7 is written as usual
  std::string cause;
};

// Cases print by name.
void PrintTo(const PipelineFault& c, std::ostream* os) { *os << c.name; }

class PipelineFaults : public Pipeline, public testing::WithParamInterface<PipelineFault> {};

TEST_P(PipelineFaults, StopAtTheFirstFileNotWrittenWithAllBeforeItWhole) {
  const PipelineFault fault = GetParam();
  // Set without the lock, which is fine only because the pipeline and its workers do not exist
  // yet.
  stand_in.failing = fault.failing_encoding;
  PngPipeline pipeline(stand_in_encode, 3, 4);
  constexpr int count = 20;
  // All 20 frames are added although one of the early ones fails. With room for only four in
  // flight, add must keep returning after the failure or this loop would hang.
  for (int k = 0; k < count; ++k) {
    add(pipeline, k,
        fault.missing_folder != nullptr && k == 7 ? scratch_ / fault.missing_folder : scratch_.path());
  }
  const std::optional<CaptureError> failure = pipeline.finish();
  ASSERT_TRUE(failure.has_value());
  const fs::path failed = fault.missing_folder != nullptr ? scratch_ / fault.missing_folder / frame_name(7)
                                                          : scratch_ / frame_name(fault.failing_encoding);
  EXPECT_EQ(failure->file, failed);
  EXPECT_EQ(failure->cause, fault.cause);
  // Frames 7 and 10 are both pictures, and the frame after each is a copy of it. Later frames may
  // already have been encoded by other workers when the failure is met, yet none of them may reach
  // the disk.
  const int first_unwritten = fault.missing_folder != nullptr ? 7 : fault.failing_encoding;
  for (int k = 0; k < count; ++k) {
    if (k < first_unwritten) {
      EXPECT_EQ(read_bytes(scratch_ / frame_name(k)), expected_bytes(k)) << "frame " << k;
    } else {
      EXPECT_FALSE(fs::exists(scratch_ / frame_name(k))) << "frame " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, PipelineFaults,
                         testing::Values(PipelineFault{"Encoding", 10, nullptr, "cannot encode frame 10"},
                                         PipelineFault{"MissingFolder", -1, "gone",
                                                       "No such file or directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --record-index's CRC is zlib's crc32 of the 64,000 pixels and then the
// palette's red, green and blue bytes (the values from Python's zlib.crc32),
// by the tables and by this machine's CPU.
TEST(FrameCrc, IsZlibsCrc32OfThePixelsThenThePalettesBytes) {
  struct Case {
    const char* name;
    uint8_t (*pixel)(int i);
    DacEntry (*entry)(int i);
    uint32_t crc;
  };
  const Case cases[] = {
      {"all zero", [](int) { return uint8_t{0}; }, [](int) { return DacEntry{}; }, 0xed6e5f3e},
      {"every byte different in its place", [](int i) { return static_cast<uint8_t>(i * 7); },
       [](int i) {
         return DacEntry{static_cast<uint8_t>(i & 63), static_cast<uint8_t>((i * 3) & 63),
                         static_cast<uint8_t>((255 - i) & 63)};
       },
       0xeb9b4d19},
  };
  for (const Case& c : cases) {
    WorkBuffer screen;
    DacTable dac;
    for (int i = 0; i < picture_bytes; ++i) screen.bytes[static_cast<size_t>(i)] = c.pixel(i);
    for (int i = 0; i < 256; ++i) dac[static_cast<size_t>(i)] = c.entry(i);
    for (const CrcMethod method : {CrcMethod::tables, fastest_crc_method()})
      EXPECT_EQ(frame_crc(screen, dac, method), c.crc) << c.name << ", method " << static_cast<int>(method);
  }
}

TEST(RecordThreadsOption, TakesACountFrom1To256AndDefaultsToOnePerCore) {
  // Zero stands for no count given. It is refused as an argument, which leaves it free to mark the
  // usage errors in the table below.
  EXPECT_EQ(parse_command_line({}).options.record_threads, 0);
  struct Case {
    std::vector<std::string> arguments;
    int threads;  // 0: a usage error
  };
  for (const Case& c : {Case{{"--record-threads", "4"}, 4}, Case{{"--record-threads=1"}, 1},
                        Case{{"--record-threads", "256"}, 256}, Case{{"--record-threads", "0"}, 0},
                        Case{{"--record-threads", "257"}, 0}, Case{{"--record-threads", "x"}, 0},
                        Case{{"--record-threads"}, 0}}) {
    const CommandLine line = parse_command_line(c.arguments);
    if (c.threads == 0) {
      EXPECT_EQ(line.action, CommandLine::Action::usage_error) << c.arguments.back();
      EXPECT_NE(line.error.find("--record-threads"), std::string::npos) << line.error;
    } else {
      EXPECT_EQ(line.action, CommandLine::Action::run) << c.arguments.back();
      EXPECT_EQ(line.options.record_threads, c.threads) << c.arguments.back();
    }
  }
  EXPECT_NE(usage_text().find("--record-threads N"), std::string::npos);
  EXPECT_NE(usage_text().find("default: one per core"), std::string::npos);
}

using HeadlessAudio = HeadlessDevices;

TEST_F(HeadlessAudio, FramesHeardAreTheWholeFramesSinceTheStart) {
  Ramp source(2);
  ASSERT_TRUE(audio_open(AudioFormat{.rate = 44100, .channels = 2, .bits = 16}, &source));
  EXPECT_EQ(audio_frames_heard(), 0u);
  audio_start();
  struct Step {
    int64_t at;
    uint64_t heard;
  };
  // The times are absolute and the counts assume that the output started at time zero. A frame
  // lasts about 22675.7 ns, so frame 88201 is complete at 2 s + 22676 ns but not one nanosecond
  // earlier.
  for (const Step s : {Step{1, 0}, Step{ms / 2, 22}, Step{ms, 44}, Step{123'456'789, 5444},
                       Step{2'000'000'000, 88200}, Step{2'000'022'675, 88200}, Step{2'000'022'676, 88201}}) {
    wait_until(s.at);
    EXPECT_EQ(audio_frames_heard(), s.heard) << "at " << s.at << " ns";
    EXPECT_EQ(source.rendered, static_cast<int64_t>(s.heard));
  }
  // Stopped, nothing more is pulled while time goes on.
  audio_stop();
  delay_ms(500);
  EXPECT_EQ(audio_frames_heard(), 88201u);
  EXPECT_EQ(source.rendered, 88201);
}

TEST(RealTimeAudio, HeardFramesRiseMonotonicallyAndNeverPassWhatWasPulled) {
  end_test_machine();
  options() = Options{};
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  start_test_machine();
  Ramp source(1);
  ASSERT_TRUE(audio_open(AudioFormat{.rate = 11025, .channels = 1, .bits = 8}, &source));
  EXPECT_EQ(audio_frames_heard(), 0u);
  audio_start();
  uint64_t last = 0;
  // A limit in real time, so that an output that never advances fails the check after the loop
  // instead of hanging. 8192 frames at 11025 Hz take about 0.74 s.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (last < 8192 && std::chrono::steady_clock::now() < give_up) {
    const uint64_t heard = audio_frames_heard();
    EXPECT_GE(heard, last);
    last = heard;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GE(last, 8192u);
  audio_stop();
  // Ramp has no lock, so its count is read only once the output has been stopped.
  const int64_t pulled = source.rendered;
  EXPECT_LE(audio_frames_heard(), static_cast<uint64_t>(pulled));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(source.rendered, pulled);  // stopped: nothing more is pulled
  Machine::current().close();
  end_test_machine();
  unsetenv("SDL_AUDIODRIVER");
}

// Mono 16-bit frames numbered from 1, so that 0 is only ever silence.
class Counter : public AudioSource {
 public:
  static int16_t sample(int64_t frame) { return static_cast<int16_t>(frame % 30000 + 1); }
  void render(int16_t* out, size_t frames) override {
    std::lock_guard lock(mutex);
    for (size_t f = 0; f < frames; ++f) out[f] = sample(rendered++);
  }
  int64_t pulled() {
    std::lock_guard lock(mutex);
    return rendered;
  }

 private:
  std::mutex mutex;
  int64_t rendered = 0;
};

// The 16-bit samples SDL's disk driver wrote.
std::vector<int16_t> samples_in(const fs::path& file) {
  std::ifstream f(file, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The runs of sound in what the device played, each as the frames it holds.
std::vector<std::vector<int16_t>> sounding_runs(const std::vector<int16_t>& played) {
  std::vector<std::vector<int16_t>> runs;
  bool in_run = false;
  for (const int16_t v : played) {
    if (v == 0) {
      in_run = false;
      continue;
    }
    if (!in_run) runs.emplace_back();
    runs.back().push_back(v);
    in_run = true;
  }
  return runs;
}

// SDL's disk driver writes what it plays to a file, at the pace of a device.
// A pause holds the listener's place: on resume the music goes on from the
// frame heard at the pause, what the device still held when it stopped being
// played again; a muted step moves the music on unheard.
TEST(RealTimeAudio, APauseResumesAtTheFrameHeardAndAMutedStepIsSilentButMovesOn) {
  ScratchDir scratch("demo-audio-pause");
  const fs::path played_file = scratch / "played.raw";
  end_test_machine();
  options() = Options{};
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played_file.c_str(), 1);
  start_test_machine();
  Counter source;
  // 256 frames a buffer: 32 ms at 8,000 Hz.
  ASSERT_TRUE(audio_open(AudioFormat{.rate = 8000, .channels = 1, .bits = 16, .buffer_bytes = 512}, &source));
  audio_start();
  const auto play_until = [](uint64_t heard) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (audio_frames_heard() < heard && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  play_until(2000);
  audio_pause();
  const uint64_t first_held = audio_frames_heard();
  const int64_t pulled = source.pulled();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(audio_frames_heard(), first_held);
  EXPECT_EQ(source.pulled(), pulled) << "paused: nothing is pulled";
  audio_resume(true);
  play_until(first_held + 1500);
  audio_pause();
  const uint64_t second_held = audio_frames_heard();
  audio_resume(false);
  play_until(second_held + 1500);
  audio_stop();
  Machine::current().close();
  end_test_machine();
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");

  const std::vector<int16_t> played = samples_in(played_file);
  const auto runs = sounding_runs(played);
  ASSERT_EQ(runs.size(), 2u) << "the music, silence (paused, then muted), the music";
  for (const auto& run : runs)
    for (size_t i = 1; i < run.size(); ++i) ASSERT_EQ(run[i], run[i - 1] + 1) << "no frame lost or repeated";
  EXPECT_EQ(runs[0].front(), Counter::sample(0));
  // The first pause came after the device had taken frames beyond the one heard, at most two buffers.
  EXPECT_GE(runs[0].size(), first_held);
  EXPECT_LE(runs[0].size(), first_held + 512);
  EXPECT_GE(second_held, first_held + 1500);
  EXPECT_EQ(runs[1].front(), Counter::sample(static_cast<int64_t>(second_held)));
}

// One value, for ever: a stream that is told from the counter's by its sign.
class Steady : public AudioSource {
 public:
  static constexpr int16_t value = -10000;
  void render(int16_t* out, size_t frames) override { std::fill(out, out + frames, value); }
};

// A seek plays its new stream on the device that played the old one: faded in
// over 5 ms from silence, then as the source renders it; the volume changes
// what is heard from then on.
TEST(RealTimeAudio, AReopenedDeviceFadesTheNewStreamInAndTheVolumeScalesIt) {
  ScratchDir scratch("demo-audio-reopen");
  const fs::path played_file = scratch / "played.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played_file.c_str(), 1);
  const AudioFormat format{.rate = 8000, .channels = 1, .bits = 16, .buffer_bytes = 512};
  Counter before;
  Steady after;
  {
    SdlAudioDevice device;
    ASSERT_TRUE(device.open(format, &before));
    device.start();
    const auto play_until = [&](uint64_t heard) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (device.frames_heard() < heard && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    play_until(1000);
    ASSERT_TRUE(device.reopen(format, &after));
    EXPECT_EQ(device.frames_heard(), 0u) << "the count starts again";
    device.start();
    play_until(1000);
    device.set_volume(0.5F);
    play_until(3000);
    device.stop();
    device.close();
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");

  const std::vector<int16_t> played = samples_in(played_file);
  const auto first = std::find_if(played.begin(), played.end(), [](int16_t v) { return v < 0; });
  ASSERT_NE(first, played.end()) << "the new stream was never heard";
  EXPECT_TRUE(std::all_of(played.begin(), first, [](int16_t v) { return v >= 0; }))
      << "the old stream, then the new";
  // 40 frames at 8,000 Hz: the first is silence, each next one a 40th louder.
  const auto at = static_cast<size_t>(first - played.begin());
  ASSERT_GT(played.size(), at + 2000);
  for (size_t k = 1; k < 40; ++k) {
    EXPECT_EQ(played[at + k - 1], static_cast<int16_t>(static_cast<float>(Steady::value) * k / 40)) << k;
  }
  for (size_t k = 39; k < 400; ++k) ASSERT_EQ(played[at + k], Steady::value) << "from 5 ms on, frame " << k;
  EXPECT_EQ(played.back(), Steady::value / 2) << "at half the volume";
}

TEST(Display, AWindowThatCannotOpenEndsWithCode1AndSuggestsHeadless) {
  end_test_machine();
  options() = Options{};
  // The driver name is set inside the statement and so changes only the child's environment. The
  // parent and later tests keep theirs.
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        start_test_machine();
        set_video_mode(0x13);
      },
      testing::ExitedWithCode(1), "cannot open the window .*--headless");
  options() = Options{};
}

}  // namespace
