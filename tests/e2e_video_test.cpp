// The show as one video file (--video), judged by ffprobe and ffmpeg: its
// streams, rates, durations and sync, and its pictures against the recording
// of the same run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/ffmpeg_library.h"
#include "platform/screen/crt_scaler.h"
#include "tests/e2e_support.h"

namespace {

using namespace e2e;

// Each test fills a scratch directory with fixtures, runs the demo headless through run_demo, and
// then checks the exit code, stderr or the files left behind. The tests that measure a finished
// video skip when the command-line tools are missing; those that expect the demo to refuse need no
// tools. Timing expectations come from the rows of frames.csv times this constant, about 14.27 ms
// a refresh or 70.09 refreshes a second. Pictures go through ffmpeg into raw RGB files, so that
// frames of the video and recorded PNGs can be compared byte by byte.
constexpr double refresh_seconds = 1796.0 / 125875.0;

// Both tools are needed: ffprobe for the stream fields, ffmpeg to decode pictures. A missing
// program makes the shell return non-zero, so it counts as absent.
bool have_ffmpeg() {
  return std::system("ffprobe -version > /dev/null 2>&1") == 0 &&
         std::system("ffmpeg -version > /dev/null 2>&1") == 0;
}

// Collects stdout only and drops the exit status, so a failed command shows up as empty or short
// output, which callers catch through their size and count checks. The pclose deleter waits for
// the command before this returns, so a file the command writes is complete when the caller reads
// it. Callers put paths between single quotes, so a path must not contain one.
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

using Fields = std::map<std::string, std::string>;

// ffprobe's description of each stream, by codec type, and of the file ("format").
std::map<std::string, Fields> probe(const fs::path& file) {
  const std::string text =
      run("ffprobe -v error -show_entries "
          "stream=codec_type,codec_name,width,height,sample_aspect_ratio,r_frame_rate,sample_rate,channels,"
          "start_time,"
          "duration:"
          "stream_tags=DURATION:format=duration -of compact=p=1:nk=0 '" +
          file.string() + "'");
  // Each line looks like "stream|codec_type=video|width=1280": the section name first, with no
  // '=', then the fields. Tags appear under names such as "tag:DURATION".
  std::map<std::string, Fields> result;
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    Fields fields;
    std::stringstream parts(line);
    std::string part;
    std::getline(parts, part, '|');
    const std::string section = part;
    while (std::getline(parts, part, '|')) {
      const size_t eq = part.find('=');
      // Splitting at the first '=' keeps any later one in the value.
      if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
    }
    // The codec type is the key, so a second stream of the same type would replace the first.
    result[section == "format" ? "format" : fields["codec_type"]] = fields;
  }
  return result;
}

// Only a text with both colons gives sscanf three numbers, so "00:01:05.5" becomes 65.5 while
// "5.123" falls through to stod. Text that is no number makes stod throw, which fails the test.
double seconds(const std::string& text) {
  // "5.123" or Matroska's "00:00:05.123000000".
  double h = 0, m = 0, s = 0;
  if (std::sscanf(text.c_str(), "%lf:%lf:%lf", &h, &m, &s) == 3) return h * 3600 + m * 60 + s;
  return std::stod(text);
}

// A stream's duration: its own field, or Matroska's tag.
double stream_seconds(const Fields& stream) {
  const auto d = stream.find("duration");
  // ffprobe prints N/A when it has no duration for the stream itself, and stod would throw on
  // that.
  if (d != stream.end() && d->second != "N/A") return seconds(d->second);
  // at() throws if the tag is missing too, so an unknown duration fails the test instead of
  // passing as zero.
  return seconds(stream.at("tag:DURATION"));
}

// "30000/1001" gives 29.97. Empty text leaves 0/1, so a missing field yields 0 and fails the
// caller's comparison.
double rate(const std::string& fraction) {
  double num = 0, den = 1;
  std::sscanf(fraction.c_str(), "%lf/%lf", &num, &den);
  return num / den;
}

// 320 x 200 RGB of a picture file, or frame `index` of a video.
std::vector<uint8_t> rgb(const fs::path& input, const fs::path& out, long index = -1) {
  // Frame numbers count from 0. The backslash reaches ffmpeg because the shell quotes are single,
  // and it keeps the comma inside eq() from ending the filter.
  const std::string select =
      index < 0 ? "" : " -vf 'select=eq(n\\," + std::to_string(index) + ")' -vframes 1";
  // With -y an existing output is overwritten without a question, which lets callers reuse one
  // file for picture after picture.
  run("ffmpeg -v error -y -i '" + input.string() + "'" + select + " -f rawvideo -pix_fmt rgb24 '" +
      out.string() + "'");
  return read_file(out);
}

// The mean difference per component between the recorded 320 x 200 frame and
// the video's 1280 x 960 frame at the middle of each source pixel's block.
double mean_difference(const std::vector<uint8_t>& small, const std::vector<uint8_t>& big) {
  double sum = 0;
  for (int y = 0; y < 200; ++y) {
    const int first_line = (y * 960 + 199) / 200;
    const int last_line = ((y + 1) * 960 + 199) / 200 - 1;
    const int vy = (first_line + last_line) / 2;
    for (int x = 0; x < 320; ++x)
      for (int c = 0; c < 3; ++c)
        sum += std::abs(int(small[(y * 320 + x) * 3 + c]) - int(big[(vy * 1280 + x * 4 + 1) * 3 + c]));
  }
  // The result lies between 0 for equal pictures and 255.
  return sum / (320.0 * 200 * 3);
}

// Reads a little-endian 16-bit field of the WAV header. There is no bounds check, so callers first
// assert that the file is longer than the 44-byte header.
int wav_u16(const std::vector<uint8_t>& wav, size_t at) { return wav[at] | wav[at + 1] << 8; }

// One parameter set for the Video tests. The extension selects the container, card_key is what
// goes to the demo's stdin, and fps is both passed on as an option and parsed for the expected
// rate.
struct VideoCase {
  const char* name;
  const char* extension;
  const char* card_key;
  const char* fps;  // nullptr: the VGA's rate
  const char* audio_codec;
};

// The cases cover both containers at the default rate and one rate that does not match the
// refresh, where several recorded frames fall within one video frame.
const VideoCase video_cases[] = {
    {"MkvAtTheRefreshRateWithFlac", ".mkv", "5", nullptr, "flac"},
    {"Mp4AtTheRefreshRateWithAacMono", ".mp4", "2", nullptr, "aac"},
    {"Mp4AtThirtyFrames", ".mp4", "5", "30", "aac"},
};

// GoogleTest finds this by argument type and prints the case's name in its messages instead of the
// struct's raw bytes.
void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

// Gives each test its own scratch directory, with the fixture data and an output directory ready.
// A skip in SetUp also keeps the test body from running.
class Video : public ::testing::TestWithParam<VideoCase> {
 protected:
  void SetUp() override {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffprobe or ffmpeg is not installed";
    data = scratch / "data";
    out = scratch / "out";
    fill_fixture_data(data);
    // The output directory has to exist beforehand: the MissingDirectory case below expects the
    // demo to refuse a video in one that does not.
    fs::create_directories(out);
  }
  ScratchDir scratch{"demo-e2e-video"};
  fs::path data;
  fs::path out;
};

// Records the run and writes the video at once, so the recording's frames.csv, audio.wav and PNGs
// serve as the reference for the container's fields first and for one picture last.
TEST_P(Video, HoldsTheShowWithItsSoundInStep) {
  const VideoCase& c = GetParam();
  const fs::path file = out / (std::string("show") + c.extension);
  std::vector<std::string> args{"--headless",           "--data",  data.string(), "--record",
                                (out / "rec").string(), "--video", file.string()};
  if (c.fps) args.insert(args.end(), {"--video-fps", c.fps});
  const RunResult r = run_demo(args, keys(c.card_key));
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // rfind with position 0 tests for a prefix. The progress line starts with a carriage return so
  // that it redraws in place, and a newline must close it at the end.
  EXPECT_EQ(r.err.rfind("\rvideo: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("video: 100% ("), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\n');

  const auto rows = read_frames_csv(out / "rec" / "frames.csv");
  ASSERT_GT(rows.size(), 100u);
  // The expected length follows from the number of recorded refreshes, so it does not depend on
  // the video's own frame rate.
  const double show = rows.size() * refresh_seconds;
  const double fps = c.fps ? std::stod(c.fps) : 1 / refresh_seconds;
  const double frame = 1 / fps;

  auto streams = probe(file);
  ASSERT_TRUE(streams.count("video")) << file;
  ASSERT_TRUE(streams.count("audio")) << file;
  // These references stay valid when streams["format"] is looked up later, since a std::map never
  // moves its elements. A field ffprobe did not report reads as an empty string.
  Fields& video = streams["video"];
  Fields& audio = streams["audio"];
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["width"], "1280");
  EXPECT_EQ(video["height"], "960");
  EXPECT_EQ(video["sample_aspect_ratio"], "1:1");
  // Matroska keeps milliseconds: its rate is the nearest fraction ffprobe finds.
  EXPECT_NEAR(rate(video["r_frame_rate"]), fps, fps * 1e-3);
  EXPECT_EQ(audio["codec_name"], c.audio_codec);

  const std::vector<uint8_t> wav = read_file(out / "rec" / "audio.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(std::stoi(audio["channels"]), wav_u16(wav, 22));
  // The sample rate is a 32-bit field at offset 24, joined from its low and high halves; the
  // channel count is at 22.
  EXPECT_EQ(std::stoi(audio["sample_rate"]), wav_u16(wav, 24) | wav_u16(wav, 26) << 16);

  // The fragmented MP4 states the AAC encoder's delay (its first 1024
  // frames) as time before 0, so that the show's first sound is at 0.
  const double priming = std::string(c.audio_codec) == "aac" ? 1024.0 / std::stoi(audio["sample_rate"]) : 0;
  EXPECT_NEAR(seconds(video["start_time"]), 0, 1e-3);
  const double audio_start = seconds(audio["start_time"]);
  // At 44100 Hz, for example, 1024 frames put the start at about -0.0232 s. For FLAC the expected
  // start is 0.
  EXPECT_NEAR(audio_start, -priming, 1e-3);
  const double video_seconds = stream_seconds(video);
  const double audio_seconds = stream_seconds(audio);
  EXPECT_NEAR(video_seconds, show, 2 * frame);
  // The sound's end is its start plus its duration, so the encoder's delay is cancelled here and
  // both streams must end within one video frame of each other.
  EXPECT_NEAR(audio_start + audio_seconds, video_seconds, frame);
  EXPECT_NEAR(seconds(streams["format"]["duration"]), show + priming, 2 * frame);

  // A frame from the middle on whose picture differs from its neighbours'
  // shows the recording's picture of that instant.
  const auto recorded_at = [&](long j) {
    // Finds the last recorded frame already on screen at the start of video frame j. At 30 frames
    // a second, frame 1 starts at 33.3 ms; with rows at 0, 14.3, 28.5 and 42.8 ms that is row 2.
    // The 1e-6 absorbs rounding in the times.
    size_t k = 0;
    while (k + 1 < rows.size() && rows[k + 1].time_s - rows[0].time_s <= j * frame + 1e-6) ++k;
    char name[32];
    std::snprintf(name, sizeof name, "%06ld.png", rows[k].frame);
    return out / "rec" / "frames" / name;
  };
  const long frames = static_cast<long>(video_seconds / frame);
  long j = frames / 2;
  // Equal PNG bytes mean a still picture, on which a video one frame early or late would go
  // unnoticed. The bound keeps j + 1 inside the video.
  while (j + 2 < frames && (read_file(recorded_at(j)) == read_file(recorded_at(j - 1)) ||
                            read_file(recorded_at(j)) == read_file(recorded_at(j + 1))))
    ++j;
  ASSERT_LT(j + 2, frames) << "no changing picture in the second half";
  const auto shown = rgb(file, out / "shown.rgb", j);
  ASSERT_EQ(shown.size(), 1280u * 960 * 3);
  // The shown picture must match its own instant closely, within what lossy coding changes, and
  // both neighbours less well. That catches a shift of a single frame.
  for (const long n : {j - 1, j, j + 1}) {
    const auto recorded = rgb(recorded_at(n), out / "recorded.rgb");
    ASSERT_EQ(recorded.size(), 320u * 200 * 3);
    const double difference = mean_difference(recorded, shown);
    if (n == j) {
      EXPECT_LT(difference, 4.0) << "frame " << j << " against " << recorded_at(n);
    } else {
      // This overwrites recorded.rgb, which is harmless because the neighbour's picture is already
      // in memory and its difference computed.
      EXPECT_GT(difference, mean_difference(rgb(recorded_at(j), out / "recorded.rgb"), shown))
          << "frame " << j << " is nearer to " << recorded_at(n);
    }
  }
}

// The case names become the last part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, Video, ::testing::ValuesIn(video_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --crt: a frame of the video is the recorded frame through the CRT filter,
// far from the plain nearest-neighbour picture; the recording stays exact.
TEST_F(Video, CrtDrawsTheRecordedFramesWithScanLines) {
  // This is a TEST_F on a parameterized fixture: it runs once, has no parameter and must not call
  // GetParam().
  const fs::path file = out / "show.mkv";
  const RunResult r = run_demo({"--headless", "--data", data.string(), "--record", (out / "rec").string(),
                                "--video", file.string(), "--crt"},
                               keys("5"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto rows = read_frames_csv(out / "rec" / "frames.csv");
  ASSERT_GT(rows.size(), 100u);
  // At the refresh rate video frame k is recorded frame k.
  const long k = static_cast<long>(rows.size() / 2);
  char name[32];
  std::snprintf(name, sizeof name, "%06ld.png", rows[k].frame);
  const auto recorded = rgb(out / "rec" / "frames" / name, out / "recorded.rgb");
  ASSERT_EQ(recorded.size(), 320u * 200 * 3);
  const auto shown = rgb(file, out / "shown.rgb", k);
  ASSERT_EQ(shown.size(), 1280u * 960 * 3);

  // Packs the three bytes of each pixel into one word as 0xRRGGBB, the layout in which the
  // filtered picture is unpacked below.
  std::vector<uint32_t> picture(320 * 200);
  for (size_t i = 0; i < picture.size(); ++i)
    picture[i] = uint32_t{recorded[i * 3]} << 16 | uint32_t{recorded[i * 3 + 1]} << 8 | recorded[i * 3 + 2];
  std::vector<uint32_t> filtered(1280 * 960);
  // The expected picture comes from the project's own CrtScaler, so the test compares the video
  // with that class's output and does not judge the look of the filter.
  CrtScaler crt(1280, 960, 0, 0, 1280, 960);
  crt.draw(picture.data(), 0, filtered.data(), 1280 * 4);
  double to_filtered = 0, to_plain = 0;
  for (int y = 0; y < 960; ++y)
    for (int x = 0; x < 1280; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = shown[(static_cast<size_t>(y) * 1280 + x) * 3 + c];
        // Shifts of 16, 8 and 0 pick red, green and blue, in the byte order of rgb24.
        const int shift = 16 - 8 * c;
        to_filtered += std::abs(v - int(filtered[static_cast<size_t>(y) * 1280 + x] >> shift & 0xFF));
        to_plain += std::abs(v - int(recorded[(static_cast<size_t>(y) * 200 / 960 * 320 + x / 4) * 3 + c]));
      }
  to_filtered /= 1280.0 * 960 * 3;
  to_plain /= 1280.0 * 960 * 3;
  EXPECT_LT(to_filtered, 4.0) << to_plain;
  // The first check alone could pass if the filter hardly changed the picture; this one demands
  // that the plain picture is clearly farther away.
  EXPECT_GT(to_plain, 2 * to_filtered) << to_filtered;
}

// What ffprobe counts in the video's stream: "frames" decodes every picture,
// "packets" (one a frame) only reads them.
long ffprobe_count(const fs::path& file, const std::string& what) {
  const std::string text =
      run("ffprobe -v error -count_" + what + " -select_streams v:0 -show_entries stream=nb_read_" + what +
          " -of csv=p=0 '" + file.string() + "'");
  // -1 can never equal a number of rows, so a failed probe fails the comparison.
  return text.empty() ? -1 : std::stol(text);
}

// A show started at a later scene: the video starts where the recording does,
// pictures and sound.
TEST(VideoFromScene, StartsWithTheRecordingAtTheScene) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffprobe or ffmpeg is not installed";
  const ScratchDir scratch("demo-e2e-video-from-scene");
  const fs::path data = scratch / "data";
  const fs::path out = scratch / "out";
  fill_fixture_data(data);
  fs::create_directories(out);
  const fs::path file = out / "show.mkv";
  const RunResult r = run_demo({"--headless", "--data", data.string(), "--from-scene", "3", "--record",
                                (out / "rec").string(), "--video", file.string()},
                               keys("5"));
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const auto rows = read_frames_csv(out / "rec" / "frames.csv");
  ASSERT_GT(rows.size(), 100u);
  ASSERT_EQ(rows[0].scene, 3);
  // Decoding every picture also shows that the stream is readable to its end, with one frame for
  // each recorded refresh.
  EXPECT_EQ(ffprobe_count(file, "frames"), static_cast<long>(rows.size()));

  auto streams = probe(file);
  ASSERT_TRUE(streams.count("video")) << file;
  ASSERT_TRUE(streams.count("audio")) << file;
  EXPECT_NEAR(stream_seconds(streams["video"]), rows.size() * refresh_seconds, refresh_seconds);
  const std::vector<uint8_t> wav = read_file(out / "rec" / "audio.wav");
  ASSERT_GT(wav.size(), 44u);
  // Offset 32 holds the bytes per sample frame, 4 for 16-bit stereo, so dividing the data after
  // the header by it gives the number of sample frames.
  const double wav_frames = static_cast<double>(wav.size() - 44) / (wav_u16(wav, 32));
  const double wav_seconds = wav_frames / (wav_u16(wav, 24) | wav_u16(wav, 26) << 16);
  EXPECT_NEAR(stream_seconds(streams["audio"]), wav_seconds, refresh_seconds);
}

// The size text goes to the demo, while width and height are the same numbers for the checks, so
// all three must be changed together.
struct LosslessCase {
  const char* name;
  const char* codec;
  const char* codec_name;  // as ffprobe names it
  const char* size;
  int width;
  int height;
  const char* sample_aspect;  // what makes the picture 4:3
};

// At 320x200 the pixel aspect does the work: 320 * 5 / (200 * 6) is 4:3. 480x360 is 4:3 with
// square pixels, but scales by 1.5 and 1.8, so source columns and rows come out one or two pixels
// wide.
const LosslessCase lossless_cases[] = {
    {"Ffv1NativeSizeShownAtFourToThree", "ffv1", "ffv1", "320x200", 320, 200, "5:6"},
    {"Ffv1UnevenRowsAndColumns", "ffv1", "ffv1", "480x360", 480, 360, "1:1"},
    {"H264UnevenRowsAndColumns", "h264-lossless", "h264", "480x360", 480, 360, "1:1"},
};

void PrintTo(const LosslessCase& c, std::ostream* os) { *os << c.name; }

class LosslessVideo : public ::testing::TestWithParam<LosslessCase> {};

// The source pixel under the centre of output pixel i of n.
int under_centre(int i, int n, int source) { return static_cast<int>((2L * i + 1) * source / (2L * n)); }

// The lossless codecs keep every pixel: a decoded frame is the recording's frame of that
// refresh scaled nearest-neighbour, exactly.
TEST_P(LosslessVideo, DecodesToTheRecordedFramesScaled) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffprobe or ffmpeg is not installed";
  const LosslessCase& c = GetParam();
  const ScratchDir scratch("demo-e2e-video-lossless");
  const fs::path data = scratch / "data";
  const fs::path out = scratch / "out";
  fill_fixture_data(data);
  fs::create_directories(out);
  const fs::path file = out / "show.mkv";
  const RunResult r = run_demo({"--headless", "--data", data.string(), "--record", (out / "rec").string(),
                                "--video", file.string(), "--video-codec", c.codec, "--video-size", c.size},
                               keys("5"));
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  auto streams = probe(file);
  ASSERT_TRUE(streams.count("video")) << file;
  EXPECT_EQ(streams["video"]["codec_name"], c.codec_name);
  EXPECT_EQ(streams["video"]["width"], std::to_string(c.width));
  EXPECT_EQ(streams["video"]["height"], std::to_string(c.height));
  EXPECT_EQ(streams["video"]["sample_aspect_ratio"], c.sample_aspect);
  EXPECT_EQ(streams["audio"]["codec_name"], "flac");

  const auto rows = read_frames_csv(out / "rec" / "frames.csv");
  ASSERT_GT(rows.size(), 100u);
  // Besides the length, this establishes that video frame j belongs to row j, which the picture
  // comparison below relies on. Counting packets is enough, as the picked frames are decoded
  // later.
  ASSERT_EQ(ffprobe_count(file, "packets"), static_cast<long>(rows.size()));
  // Frames through the show, decoded in one pass.
  const std::vector<size_t> picked{0, rows.size() / 3, rows.size() / 2, rows.size() * 2 / 3, rows.size() - 1};
  // The terms are added, so the filter passes a frame when one of them is 1. More than 100 rows
  // make the picked numbers distinct and ascending, so ffmpeg writes one picture for each, in the
  // order of the list.
  std::string select;
  for (const size_t j : picked)
    select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(j) + ")";
  // Without passthrough, ffmpeg could repeat pictures to fill the time gaps between the picked
  // frames, and the size check would fail.
  run("ffmpeg -v error -y -i '" + file.string() + "' -vf 'select=" + select +
      "' -vsync passthrough -f rawvideo -pix_fmt rgb24 '" + (out / "shown.rgb").string() + "'");
  const std::vector<uint8_t> shown = read_file(out / "shown.rgb");
  const size_t frame_bytes = static_cast<size_t>(c.width) * c.height * 3;
  ASSERT_EQ(shown.size(), frame_bytes * picked.size());
  for (size_t i = 0; i < picked.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%06ld.png", static_cast<long>(rows[picked[i]].frame));
    const auto recorded = rgb(out / "rec" / "frames" / name, out / "recorded.rgb");
    ASSERT_EQ(recorded.size(), 320u * 200 * 3);
    // Builds the expected picture by taking the source pixel under each output pixel's centre.
    // From 320 to 480 columns, output columns 0 to 5 take source columns 0, 1, 1, 2, 3, 3.
    std::vector<uint8_t> scaled(frame_bytes);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        for (int k = 0; k < 3; ++k)
          scaled[(static_cast<size_t>(y) * c.width + x) * 3 + k] =
              recorded[(under_centre(y, c.height, 200) * 320 + under_centre(x, c.width, 320)) * 3 + k];
    EXPECT_TRUE(std::equal(scaled.begin(), scaled.end(), shown.begin() + i * frame_bytes))
        << "frame " << picked[i] << " is not " << name << " scaled";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LosslessVideo, ::testing::ValuesIn(lossless_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// One refused output file. The cause is compared as exact text, so it has to change together with
// the demo's message.
struct FailureCase {
  const char* name;
  const char* file;   // under the output directory unless absolute
  const char* codec;  // --video-codec, or nullptr
  const char* cause;
};

const FailureCase failure_cases[] = {
    {"MissingDirectory", "no-such-dir/show.mkv", nullptr, "No such file or directory"},
    {"UnknownExtension", "show.avi", nullptr, "unknown extension \".avi\" (use .mkv or .mp4)"},
    {"NoExtension", "show", nullptr, "unknown extension \"\" (use .mkv or .mp4)"},
    {"Ffv1InMp4", "show.mp4", "ffv1", "FFV1 goes into .mkv, not .mp4"},
    {"LosslessH264InMp4", "show.mp4", "h264-lossless", "lossless H.264 goes into .mkv, not .mp4"},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class VideoFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(VideoFailure, NamesTheFileAndTheCauseAndExitsWithOne) {
  const FailureCase& c = GetParam();
  const ScratchDir scratch("demo-e2e-video-fail");
  const fs::path data = scratch / "data";
  fill_fixture_data(data);
  // Joining with an absolute path would replace the directory altogether; a relative one lands in
  // the scratch data directory.
  const fs::path file = data / c.file;
  std::vector<std::string> args{"--headless", "--data", data.string(), "--video", file.string()};
  if (c.codec) args.insert(args.end(), {"--video-codec", c.codec});
  const RunResult r = run_demo(args, keys("5"));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1);
  // Comparing all of stderr, not just a part, also proves that no progress line or second message
  // was printed.
  EXPECT_EQ(r.err, "demo: cannot write the video file " + file.string() + ": " + c.cause + "\n");
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Files, VideoFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// FFmpeg's libraries are loaded only for a video: one that cannot be (here a
// broken file first on the library path) ends the run before the dialogue,
// naming it.
TEST(VideoWithoutFfmpeg, NamesTheLibraryThatCannotBeLoadedAndExitsWithOne) {
  // Each library is broken in turn in a fresh directory, so the others still resolve as usual and
  // the message must name exactly this one.
  for (const std::string& soname : ffmpeg_sonames()) {
    const ScratchDir scratch("demo-e2e-video-nolib");
    const fs::path data = scratch / "data";
    fill_fixture_data(data);
    const fs::path libraries = scratch / "lib";
    fs::create_directories(libraries);
    // The file holds nothing but the four ELF magic bytes. The loader finds it ahead of the
    // system's copy and fails on it as too short; with no file there it would simply search on and
    // find the real library.
    write_file(libraries / soname, {0x7f, 'E', 'L', 'F'});
    const fs::path file = scratch / "show.mkv";
    RunOptions options = keys("5");
    // exec_demo passes on only its fixed variables and these, so a library path set for the test
    // runner itself does not interfere.
    options.environment["LD_LIBRARY_PATH"] = libraries.string();
    const RunResult r = run_demo({"--headless", "--data", data.string(), "--video", file.string()}, options);
    ASSERT_FALSE(r.timed_out) << soname;
    EXPECT_EQ(r.exit_code, 1) << soname;
    // Only the beginning is compared, up to the colon after the path, because the loader's own
    // wording follows.
    const std::string said = "demo: cannot write the video file " + file.string() +
                             ": --video needs FFmpeg's " + soname +
                             ", which cannot be loaded: " + (libraries / soname).string() + ":";
    EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "") << soname;
    // The failure has to come before the output is created, so no empty video is left behind.
    EXPECT_FALSE(fs::exists(file)) << soname;
  }
}

}  // namespace
