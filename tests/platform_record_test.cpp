// The recording of a virtual-time run: frames.csv, the PNG frames and
// audio.wav, and the audio output's clock.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_out.h"
#include "platform/machine/devices.h"
#include "platform/machine/options.h"
#include "platform/machine/show.h"
#include "platform/screen/dac.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"
#include "platform/time/clock_control.h"
#include "tests/headless_devices.h"
#include "tests/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t ms = 1'000'000;

// A source whose every sample tells which frame and channel it is.
class Ramp : public AudioSource {
 public:
  explicit Ramp(int channels) : channels_(channels) {}
  static int16_t sample(int64_t frame, int channel) {
    return static_cast<int16_t>(((frame % 200) - 100 + 7 * channel) * 256);
  }
  void render(int16_t* out, size_t frames) override {
    for (size_t f = 0; f < frames; ++f, ++rendered) {
      for (int c = 0; c < channels_; ++c) out[f * channels_ + c] = sample(rendered, c);
    }
  }
  int64_t rendered = 0;

 private:
  int channels_;
};

struct Png {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  std::vector<png_color> palette;
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
};

// The reading frame holds only trivially destructible locals (libpng longjmps).
bool read_png_into(FILE* file, Png* png_out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_out->width = png_get_image_width(png, info);
  png_out->height = png_get_image_height(png, info);
  png_out->bit_depth = png_get_bit_depth(png, info);
  png_out->color_type = png_get_color_type(png, info);
  png_colorp palette = nullptr;
  int entries = 0;
  png_get_PLTE(png, info, &palette, &entries);
  png_out->palette.assign(palette, palette + entries);
  png_out->pixels.resize(size_t{png_out->width} * png_out->height);
  png_out->rows.resize(png_out->height);
  for (png_uint_32 y = 0; y < png_out->height; ++y) png_out->rows[y] = &png_out->pixels[y * png_out->width];
  png_read_image(png, png_out->rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Png read_png(const fs::path& path) {
  Png result;
  FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) return result;
  EXPECT_TRUE(read_png_into(file, &result)) << path;
  std::fclose(file);
  return result;
}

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

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t le(const std::string& bytes, size_t at, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// The exact time of refresh k in seconds.
double refresh_seconds(int k) { return k * 800.0 * 449.0 / 25'175'000.0; }

class Recording : public testing::Test {
 protected:
  void SetUp() override {
    reset_devices_for_tests();
    dir = scratch_ / "recording";
    options() = Options{};
    options().headless = true;
    options().record_dir = dir;
    start_devices();
  }
  void TearDown() override {
    close_devices();
    reset_devices_for_tests();
    options() = Options{};
  }
  ScratchDir scratch_{"platform_record"};
  fs::path dir;
};

TEST_F(Recording, EveryRefreshWhileTheDisplayIsOpenIsAFrameAndARow) {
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
  show_scene_begins(0);
  wait_retrace();
  set_video_mode(0x03);
  delay_ms(100);
  close_devices();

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
    EXPECT_EQ(row[1].size(), row[1].find('.') + 7);
    EXPECT_NEAR(std::stod(row[1]), t, 0.6e-6);
    const int shown =
        static_cast<int>(std::ceil(t / budget));  // the frame whose pacing wait holds this refresh
    EXPECT_EQ(std::stoi(row[2]), k <= 12 ? 1 : 0);
    EXPECT_EQ(std::stoi(row[3]), k <= 12 ? shown : 0);
    EXPECT_EQ(std::stoi(row[4]), static_cast<int>(std::floor(t * 8000)));
    EXPECT_EQ(std::stoul(row[5]), static_cast<unsigned long>(std::floor(t * 1'193'182 / 43'690)));

    const Png png = read_png(dir / "frames" /
                             (std::string(k - 1 < 10 ? "00000" : "0000") + std::to_string(k - 1) + ".png"));
    EXPECT_EQ(png.width, 320u);
    EXPECT_EQ(png.height, 200u);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(png.palette.size(), 256u);
    ASSERT_EQ(png.pixels.size(), 64'000u);
    const int on_screen = k <= 12 ? shown : 6;
    EXPECT_EQ(png.pixels[0], on_screen);
    EXPECT_EQ(png.pixels[1], 0);
    EXPECT_EQ(png.palette[1].red, dac_to_8bit(static_cast<uint8_t>(on_screen)));
    EXPECT_EQ(png.palette[1].blue, dac_to_8bit(32));
  }
  EXPECT_FALSE(fs::exists(dir / "frames" / "000013.png"));
}

TEST_F(Recording, WithoutAProbeTheOrderIsMinusOne) {
  set_video_mode(0x13);
  wait_retrace();
  close_devices();
  const auto rows = read_csv(dir / "frames.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][4], "-1");
}

struct WavCase {
  int rate, channels, bits;
};

class WavRecording : public Recording, public testing::WithParamInterface<WavCase> {};

TEST_P(WavRecording, HoldsSilenceWhereNothingIsPulledAndTheSourceElsewhere) {
  const WavCase c = GetParam();
  Ramp source(c.channels);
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
  close_devices();
  close_devices();  // a second close changes nothing

  auto frames_at = [&](int64_t t) { return t * c.rate / 1'000'000'000; };
  const int64_t silent_before = frames_at(started) - frames_at(opened);
  const int64_t played = frames_at(stopped) - frames_at(started);
  const int64_t total = frames_at(end) - frames_at(opened);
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
  const uint32_t data_size = le(wav, 40, 4);
  ASSERT_EQ(data_size, static_cast<uint32_t>(total * c.channels * bytes));
  EXPECT_EQ(le(wav, 4, 4), 36 + data_size + data_size % 2);  // a RIFF chunk is padded to an even size
  ASSERT_GE(wav.size(), 44 + data_size);

  auto sample_at = [&](int64_t frame, int channel) -> int {
    const size_t at = 44 + static_cast<size_t>((frame * c.channels + channel) * bytes);
    return bytes == 1 ? static_cast<uint8_t>(wav[at]) : static_cast<int16_t>(le(wav, at, 2));
  };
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
                         [](const auto& info) {
                           return std::to_string(info.param.rate) + "Hz" +
                                  std::to_string(info.param.channels) + "ch" +
                                  std::to_string(info.param.bits) + "bit";
                         });

TEST_F(Recording, SilentOutputStillPullsTheSourceButRecordsSilence) {
  Ramp source(2);
  AudioFormat format;
  format.silent = true;
  ASSERT_TRUE(audio_open(format, &source));
  audio_start();
  delay_ms(100);
  EXPECT_EQ(audio_frames_heard(), 4410u);
  EXPECT_EQ(source.rendered, 4410);
  close_devices();
  const std::string wav = read_bytes(dir / "audio.wav");
  ASSERT_EQ(le(wav, 40, 4), 4410u * 4);
  EXPECT_EQ(wav.find_first_not_of('\0', 44), std::string::npos);
}

TEST_F(Recording, AnOutputReopenedBeforeItPlayedStartsTheFileInItsFormat) {
  Ramp source(1);
  ASSERT_TRUE(audio_open(AudioFormat{.rate = 44100, .channels = 2, .bits = 16}, &source));
  delay_ms(5);
  ASSERT_TRUE(audio_open(AudioFormat{.rate = 8000, .channels = 1, .bits = 8}, &source));
  audio_start();
  delay_ms(10);
  close_devices();
  const std::string wav = read_bytes(dir / "audio.wav");
  EXPECT_EQ(le(wav, 24, 4), 8000u);
  EXPECT_EQ(le(wav, 40, 4), 80u);
}

class RecordingFailure : public testing::Test {
 protected:
  void SetUp() override {
    reset_devices_for_tests();
    base = scratch_.path();
    options() = Options{};
    options().headless = true;
  }
  void TearDown() override {
    reset_devices_for_tests();
    options() = Options{};
  }
  ScratchDir scratch_{"platform_record_failure"};
  fs::path base;
};

TEST_F(RecordingFailure, ADirectoryThatCannotBeMadeEndsWithCode1NamingIt) {
  std::ofstream(base / "plain_file") << "x";
  options().record_dir = base / "plain_file" / "rec";
  EXPECT_EXIT(start_devices(), testing::ExitedWithCode(1),
              "cannot write the recording file .*plain_file/rec");
}

TEST_F(RecordingFailure, AFrameThatCannotBeWrittenEndsWithCode1NamingIt) {
  options().record_dir = base / "rec";
  EXPECT_EXIT(
      {
        start_devices();
        fs::remove_all(base / "rec" / "frames");
        set_video_mode(0x13);
        wait_retrace();
      },
      testing::ExitedWithCode(1), "cannot write the recording file .*rec/frames/000000\\.png");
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
  reset_devices_for_tests();
  options() = Options{};
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  start_devices();
  Ramp source(1);
  ASSERT_TRUE(audio_open(AudioFormat{.rate = 11025, .channels = 1, .bits = 8}, &source));
  EXPECT_EQ(audio_frames_heard(), 0u);
  audio_start();
  uint64_t last = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (last < 8192 && std::chrono::steady_clock::now() < give_up) {
    const uint64_t heard = audio_frames_heard();
    EXPECT_GE(heard, last);
    last = heard;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GE(last, 8192u);
  audio_stop();
  const int64_t pulled = source.rendered;
  EXPECT_LE(audio_frames_heard(), static_cast<uint64_t>(pulled));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(source.rendered, pulled);  // stopped: nothing more is pulled
  close_devices();
  reset_devices_for_tests();
  unsetenv("SDL_AUDIODRIVER");
}

TEST(Display, AWindowThatCannotOpenEndsWithCode1AndSuggestsHeadless) {
  reset_devices_for_tests();
  options() = Options{};
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        start_devices();
        set_video_mode(0x13);
      },
      testing::ExitedWithCode(1), "cannot open the window .*--headless");
  options() = Options{};
}

}  // namespace
