// The real window under an X server of the test's own (Xvfb): what it shows
// against the recording, the fullscreen toggles, F12's screenshot, F1's overlay, and a show
// started at a later scene going on in real time. Skipped where Xvfb is not installed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/screen/crt_scaler.h"
#include "tests/e2e_support.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr int screen_w = 1280;
constexpr int screen_h = 800;

// Only /usr/bin is searched. That fits the fixed path openbox is started from and the PATH given
// to the demo, so a program installed elsewhere counts as missing and its tests are skipped.
bool installed(const char* program) { return fs::exists(fs::path("/usr/bin") / program); }

// A program started in the background with its own process group.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& input, const fs::path& err_file) {
  // The pipe becomes the child's standard input. The parent writes the whole input and then closes
  // its end, so the child reads the input followed by end of file rather than waiting on a
  // terminal.
  int in_pipe[2];
  if (pipe(in_pipe) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    // The group takes the child's own pid as its id, which is what lets kill(-pid) in wait_exit
    // and TearDown reach the child together with anything it started.
    setpgid(0, 0);
    dup2(in_pipe[0], 0);
    close(in_pipe[0]);
    close(in_pipe[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const int err = err_file.empty() ? null : open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    // execve wants null-terminated arrays of mutable char pointers. The pointers lead into the
    // strings of argv and env, which stay alive in the child's copy of memory until the new
    // program replaces it. The environment is exactly env, with nothing inherited, and execve does
    // no PATH search, so argv[0] has to be a full path.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and the buffered output that
    // the fork copied from the test program, and wait_exit then reports 127.
    _exit(127);
  }
  close(in_pipe[0]);
  // The write comes before anyone waits for the child, so the input has to fit in the pipe's
  // buffer. The one key passed by start_demo easily does.
  if (!input.empty()) {
    const ssize_t ignored = write(in_pipe[1], input.data(), input.size());
    (void)ignored;
  }
  close(in_pipe[1]);
  return pid;
}

// Waits for a child's end for at most `limit`; kills it past that (-1).
int wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // With WNOHANG, 0 means the child is still running. Once it has ended, this same call collects
  // it and fills in status, so the pid must not be waited for a second time.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      // The negative pid addresses the whole group. The blocking waitpid after it collects the
      // killed child, so no zombie is left behind.
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
  // A death by signal is told apart from an ordinary exit the way shells do it: signal 11 gives
  // 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Both readers return a width of 0 when they fail, so tests check the width before they look at
// pixels. Pixel access itself has no range check.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, row-major
  // For a width of 320, pixel (2, 1) starts at byte (1 * 320 + 2) * 3 = 966.
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

Image read_png_rgb(const fs::path& path) {
  Image image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  // The format has to be set between the two libpng calls: PNG_IMAGE_SIZE depends on it, and it
  // makes libpng turn an indexed picture into three bytes a pixel. A 320 x 200 frame needs 192,000
  // bytes.
  png.format = PNG_FORMAT_RGB;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  // A fresh Image is returned here because image.rgb is already sized and may be partly filled.
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) return Image{};
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  return image;
}

// Reads the bytes at to at + 3 without a range check, so the caller makes sure that they exist.
uint32_t big_endian(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Counts the zero bits below a colour mask: 0x00FF00 gives 8. A mask of 0 gives 0, and without
// that test the loop would not end.
int shift_of(uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// An xwd dump of a true-colour window, 32 bits a pixel.
Image read_xwd(const fs::path& path) {
  const std::vector<uint8_t> b = read_file(path);
  Image image;
  // An xwd header has 25 fields of four bytes. A shorter file gives an empty image before any
  // field is read.
  if (b.size() < 100) return image;
  // Header fields are big-endian here whatever the byte order of the pixels, which has a field of
  // its own.
  const auto field = [&](int k) { return big_endian(b, static_cast<size_t>(k) * 4); };
  const uint32_t header = field(0), width = field(4), height = field(5), byte_order = field(7);
  const uint32_t bits = field(11), line = field(12), ncolors = field(19);
  const uint32_t masks[3] = {field(14), field(15), field(16)};
  if (bits != 32) return image;
  // The pixels follow the header, whose first field gives its full length, and a table of ncolors
  // entries of 12 bytes each.
  const size_t pixels = header + size_t{ncolors} * 12;
  // A dump cut off before its last row gives an empty image, so the loop below stays inside the
  // file's bytes.
  if (b.size() < pixels + size_t{line} * height) return image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Rows are line bytes apart, which may be more than width * 4 when they are padded.
      const size_t at = pixels + size_t{y} * line + size_t{x} * 4;
      const uint32_t p = byte_order == 0 ? uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 |
                                               uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24
                                         : big_endian(b, at);
      // The masks are taken in the order red, green, blue, which gives the layout of Image::rgb.
      // With mask 0xFF0000 the pixel 0x123456 yields 0x12.
      for (uint32_t mask : masks) image.rgb.push_back(static_cast<uint8_t>((p & mask) >> shift_of(mask)));
    }
  return image;
}

bool same_pixel(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Row y of the shown picture is a nearest-neighbour copy of a row of the frame:
// the one under its centre, or (as renderers round the edge) a neighbour.
bool row_matches(const Image& shown, int y, int left, int top, int width, int height, const Image& frame) {
  // The half takes the centre of the row. With 200 frame rows shown on 240, y = 3 gives 3.5 * 200
  // / 240 = 2.9, so row 2, and y = 239 gives row 199.
  const int centre = static_cast<int>((y - top + 0.5) * frame.height / height);
  // The neighbours matter only where rounding differs. At the top and bottom edge one of them lies
  // outside the frame and is passed over.
  for (int source : {centre, centre - 1, centre + 1}) {
    if (source < 0 || source >= frame.height) continue;
    bool all = true;
    for (int x = 0; x < width && all; ++x) {
      // Columns get no such leeway: at double width, x = 3 must show frame column 1 (3.5 / 2 =
      // 1.75).
      const int fx = static_cast<int>((x + 0.5) * frame.width / width);
      all = same_pixel(shown.at(left + x, y), frame.at(fx, source));
    }
    if (all) return true;
  }
  return false;
}

// The X server and the window manager are started once for each suite and shared by its tests
// through the static members. The data directory, the work directory and the demo process belong
// to a single test, which may therefore change its fixture files freely.
class Window : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Nothing is started in this case. SetUp then skips each test, so none of them uses the empty
    // display name.
    if (!installed("Xvfb")) return;
    xserver = std::make_unique<XServer>(std::to_string(screen_w) + "x" + std::to_string(screen_h) + "x24");
    display = xserver->display();
    // Desktop fullscreen needs a window manager that honours it.
    if (installed("openbox")) {
      window_manager = spawn({"/usr/bin/openbox"}, {"DISPLAY=" + display, "PATH=/usr/bin:/bin"}, "", {});
      // Gives openbox time to take charge of the display before the first test opens a window.
      std::this_thread::sleep_for(500ms);
    }
  }
  static void TearDownTestSuite() {
    // The value is -1 when no manager was started, and negating that would signal process 1. The
    // manager is ended before the server it is connected to.
    if (window_manager > 0) {
      kill(-window_manager, SIGTERM);
      waitpid(window_manager, nullptr, 0);
      window_manager = -1;
    }
    xserver.reset();
  }

  void SetUp() override {
    if (!installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (!installed("xdotool") || !installed("xwd") || !installed("xwininfo")) {
      GTEST_SKIP() << "xdotool and xwd (x11-apps) are not installed";
    }
    data = scratch / "data";
    work = scratch / "work";
    fill_fixture_data(data);
    fs::create_directories(work);
  }
  void TearDown() override {
    // A failed ASSERT leaves a test early with the demo still running, and this ends it. Tests
    // that have waited for the demo set demo back to -1, so that a pid already collected, which
    // the system may have given to another process, is not killed.
    if (demo > 0) {
      kill(-demo, SIGKILL);
      waitpid(demo, nullptr, 0);
    }
  }

  // Scene 1 lasts about 20 s: the module at speed 31, and the still picture's
  // colour 0 red, so that it differs from the black of the bars.
  void slow_show() {
    std::vector<uint8_t> module = read_file(data / "demo.gdm");
    module[1091] = 31;
    write_file(data / "demo.gdm", module);
    std::vector<uint8_t> picture = read_file(data / "bontuu.pcx");
    // The last 768 bytes are 256 colours of red, green and blue, so colour 0 is the first three of
    // them.
    const size_t palette = picture.size() - 768;
    picture[palette] = 255;
    picture[palette + 1] = 0;
    picture[palette + 2] = 0;
    write_file(data / "bontuu.pcx", picture);
  }

  // A frame of scene 1 as the recording has it (every one of them is the same picture).
  fs::path recorded_still() {
    const fs::path rec = work / "rec";
    // The windowed run is given the same 5 by start_demo, so both runs get the same key input.
    RunOptions o = keys("5");
    o.signal_after_ms = 1500;
    run_demo({"--headless", "--data", data.string(), "--record", rec.string()}, o);
    fs::path still;
    for (const FrameRow& row : read_frames_csv(rec / "frames.csv")) {
      // Frame 0 of the scene is left out. Each later match replaces the one before, so the last
      // one is returned, or an empty path when there is none.
      if (row.scene != 1 || row.scene_frame < 1) continue;
      char name[32];
      // Frame 42 is looked up as 000042.png.
      std::snprintf(name, sizeof name, "%06ld.png", row.frame);
      still = rec / "frames" / name;
    }
    return still;
  }

  // Call this after the fixture files have their final contents. It sets demo, which window_id,
  // wait_exit and TearDown rely on, and each start empties stderr.txt. SDL's dummy audio driver
  // lets the show run without a sound device.
  void start_demo(std::vector<std::string> args) {
    std::vector<std::string> argv{DEMO_BINARY, "--data", data.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    demo = spawn(argv, {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "PATH=/usr/bin:/bin", "LANG=C"}, "5",
                 work / "stderr.txt");
  }

  // Runs a shell command on the test's display and returns what it printed. A failing command
  // gives an empty string, just like one that prints nothing, so polling callers can treat both as
  // "not yet".
  std::string tool(const std::string& command) {
    const fs::path out = work / "tool.txt";
    const int status =
        std::system(("DISPLAY=" + display + " " + command + " > " + out.string() + " 2>/dev/null").c_str());
    const auto bytes = read_file(out);
    return status == 0 ? std::string(bytes.begin(), bytes.end()) : std::string();
  }

  // The demo's window id, once it is mapped (SDL names its process on it).
  std::string window_id() {
    // Generous: under a loaded machine (the whole suite in parallel) the window can take seconds.
    for (int i = 0; i < 600; ++i) {
      const std::string found = tool("xdotool search --onlyvisible --pid " + std::to_string(demo));
      // xdotool prints one id a line, and the first is taken.
      if (!found.empty()) return found.substr(0, found.find('\n'));
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  // A missing label gives -1, so a window that is gone or cannot be queried equals no wanted size
  // and becomes() keeps polling. The search is case-sensitive, so xwininfo's "Border width" is not
  // mistaken for the width.
  std::pair<int, int> window_size(const std::string& id) {
    const std::string info = tool("xwininfo -id " + id);
    const auto number = [&](const char* label) {
      const size_t at = info.find(label);
      return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(label));
    };
    return {number("Width: "), number("Height: ")};
  }

  // Waits until the window has this size.
  bool becomes(const std::string& id, int width, int height) {
    // The size changes some time after the request, since the window manager and the demo both
    // have a part in it. The sleeps alone allow 15 seconds.
    for (int i = 0; i < 300; ++i) {
      if (window_size(id) == std::pair{width, height}) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // A dump that read_xwd cannot use comes back as an empty image, which callers notice by its
  // width.
  Image capture(const std::string& id) {
    const fs::path dump = work / "window.xwd";
    tool("xwd -silent -id " + id + " -out " + dump.string());
    return read_xwd(dump);
  }

  // keys may name several keys separated by spaces, pressed in that order. The call returns
  // without knowing whether the demo has handled them, so callers poll for the effect.
  void key(const std::string& id, const std::string& keys) {
    tool("xdotool key --window " + id + " " + keys);
  }

  // Can be called while the demo is still running, and then returns what has been written so far.
  std::string stderr_text() {
    const auto bytes = read_file(work / "stderr.txt");
    return std::string(bytes.begin(), bytes.end());
  }

  static std::string display;
  static std::unique_ptr<XServer> xserver;
  static pid_t window_manager;
  ScratchDir scratch{"demo-e2e-window"};
  fs::path data;
  fs::path work;
  pid_t demo = -1;
};

std::string Window::display;
std::unique_ptr<XServer> Window::xserver;
pid_t Window::window_manager = -1;

// One row of the table below: the demo's arguments and the window size in pixels they must lead
// to.
struct ShapeCase {
  std::string name;
  std::vector<std::string> args;
  int width;
  int height;
};

// Cases print by name.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class WindowShape : public Window, public testing::WithParamInterface<ShapeCase> {};

TEST_P(WindowShape, ShowsTheRecordedFrameScaledToItsShape) {
  slow_show();
  const fs::path still = recorded_still();
  ASSERT_FALSE(still.empty()) << "the recording has no frame of scene 1";
  const Image frame = read_png_rgb(still);
  // Also fails when the PNG could not be read, as the width is then 0.
  ASSERT_EQ(frame.width, 320);

  start_demo(GetParam().args);
  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << stderr_text();
  // The captures below insist on the final size from the first attempt, so it has to be reached
  // before them.
  ASSERT_TRUE(becomes(id, GetParam().width, GetParam().height));
  // Scene 1 shows one picture throughout: the window holds it once it is drawn.
  Image shown;
  int matching = 0;
  // shown is still empty on entry, so its height of 0 plus 1 lets the first pass run. After a
  // capture, matching cannot exceed the height, and the break on a full match ends the loop.
  for (int attempt = 0; attempt < 150 && matching < shown.height + 1; ++attempt) {
    std::this_thread::sleep_for(100ms);
    shown = capture(id);
    ASSERT_EQ(shown.width, GetParam().width);
    matching = 0;
    for (int y = 0; y < shown.height; ++y)
      matching += row_matches(shown, y, 0, 0, shown.width, shown.height, frame);
    if (matching == shown.height) break;
  }
  EXPECT_EQ(matching, shown.height) << "rows of the window that are rows of the recorded frame";
  key(id, "Escape");
  // Escape ends the show with status 255. A time-out would give -1, so a demo that hangs is not
  // taken for one that ended on the key.
  EXPECT_EQ(wait_exit(demo, 20s), 255) << stderr_text();
  demo = -1;
}

// The frame's 200 rows become 240 in the monitor's shape, each 1.2 pixels tall, and stay 200 with
// square pixels. Scale 2 doubles both sides. The names must be plain letters, digits or
// underscores, as they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Shapes, WindowShape,
    testing::Values(ShapeCase{"MonitorShape", {"--scale", "1"}, 320, 240},
                    ShapeCase{"SquarePixels", {"--scale", "1", "--square-pixels"}, 320, 200},
                    ShapeCase{"ScaleTwo", {"--scale", "2"}, 640, 480},
                    ShapeCase{"VsyncMonitorShape", {"--scale", "1", "--present", "vsync"}, 320, 240},
                    ShapeCase{"VsyncSquarePixelsScaleTwo",
                              {"--scale", "2", "--square-pixels", "--present", "vsync"},
                              640,
                              400},
                    // Below three times the picture, plain pixels.
                    ShapeCase{"CrtAtScaleTwo", {"--scale", "2", "--crt"}, 640, 480}),
    [](const auto& info) { return info.param.name; });

// The window's tests for each way of presenting: our surface, or the renderer at the display's refresh.
class WindowPresent : public Window, public testing::WithParamInterface<std::string> {};

// At the default 960 x 720 the window shows the recorded frame through the
// CRT filter, pixel for pixel.
TEST_P(WindowPresent, CrtShowsTheRecordedFrameWithScanLines) {
  slow_show();
  const fs::path still = recorded_still();
  ASSERT_FALSE(still.empty()) << "the recording has no frame of scene 1";
  const Image frame = read_png_rgb(still);
  ASSERT_EQ(frame.width, 320);
  // picture_bytes is 64,000, one byte for each indexed pixel, so here it counts pixels. Each is
  // packed as red, green and blue from the high byte down, the form the captured pixels are also
  // brought to below.
  std::vector<uint32_t> picture(picture_bytes);
  for (int i = 0; i < picture_bytes; ++i) {
    const uint8_t* p = &frame.rgb[static_cast<size_t>(i) * 3];
    picture[i] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  const int width = 960, height = 720;
  std::vector<uint32_t> expected(static_cast<size_t>(width) * height);
  // The expected window is computed here with the scaler class itself. 960 x 720 is three times
  // 320 x 240, large enough for scan lines, which the next check confirms. The last argument of
  // draw is the length of a row in bytes, 3,840.
  CrtScaler crt(width, height, 0, 0, width, height);
  ASSERT_TRUE(crt.scan_lines());
  crt.draw(picture.data(), 0, expected.data(), width * 4);

  start_demo({"--crt", "--present", GetParam()});
  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << stderr_text();
  ASSERT_TRUE(becomes(id, width, height));
  // Starting at -1 forces at least one capture, and a loop that compared nothing could not pass as
  // 0 differences.
  long differing = -1;
  for (int attempt = 0; attempt < 150 && differing != 0; ++attempt) {
    std::this_thread::sleep_for(100ms);
    const Image shown = capture(id);
    ASSERT_EQ(shown.width, width);
    differing = 0;
    for (int i = 0; i < width * height; ++i) {
      const uint8_t* p = &shown.rgb[static_cast<size_t>(i) * 3];
      differing += (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]) != expected[i];
    }
  }
  EXPECT_EQ(differing, 0) << "pixels of the window unlike the filtered frame";
  key(id, "Escape");
  EXPECT_EQ(wait_exit(demo, 20s), 255) << stderr_text();
  demo = -1;
}

TEST_P(WindowPresent, F11AndAltEnterToggleDesktopFullscreenWithBlackBars) {
  // SetUp does not ask for openbox, since the other tests manage without it.
  if (!installed("openbox")) GTEST_SKIP() << "openbox (a window manager for fullscreen) is not installed";
  slow_show();
  start_demo({"--scale", "1", "--present", GetParam()});
  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << stderr_text();
  ASSERT_TRUE(becomes(id, 320, 240));
  for (const char* toggle : {"F11", "alt+Return"}) {
    key(id, toggle);
    ASSERT_TRUE(becomes(id, screen_w, screen_h)) << toggle << " did not go fullscreen";
    // The window has its new size before its new contents are drawn, so the capture waits a
    // little.
    std::this_thread::sleep_for(300ms);
    // 1280 x 800 holds the 4:3 picture as 1066 x 800 between two bars of 107.
    const Image shown = capture(id);
    // 800 * 4 / 3 gives 1066 columns, and (1280 - 1066) / 2 gives bars of 107. The left bar is
    // columns 0 to 106 and the right one 1173 to 1279, so both sides are tested at their edges.
    // Looking at red alone is enough, because slow_show made palette colour 0 red.
    ASSERT_EQ(shown.width, screen_w);
    bool bars_black = true;
    bool picture_inside = false;
    for (int y = 0; y < screen_h; ++y) {
      for (int x : {0, 50, 106, screen_w - 107, screen_w - 1})
        bars_black = bars_black && shown.at(x, y)[0] == 0;
      // One pixel with some red in the middle column is enough to show that the picture is there.
      picture_inside = picture_inside || shown.at(640, y)[0] != 0;
    }
    EXPECT_TRUE(bars_black) << "the bars are the clear colour, not palette colour 0";
    EXPECT_TRUE(picture_inside) << "the picture is shown between the bars";
    key(id, toggle);
    ASSERT_TRUE(becomes(id, 320, 240)) << toggle << " did not go back to the window";
  }
  key(id, "Escape");
  EXPECT_EQ(wait_exit(demo, 20s), 255) << stderr_text();
  demo = -1;
}

// Both ways of presenting keep the picture's shape and black bars.
INSTANTIATE_TEST_SUITE_P(Paths, WindowPresent, testing::Values("surface", "vsync"));

TEST_F(Window, F12WritesTheFrameShownAsTheRecordingsPng) {
  slow_show();
  const fs::path still = recorded_still();
  ASSERT_FALSE(still.empty());
  const fs::path shots = work / "shots";
  start_demo({"--scale", "1", "--shots", shots.string()});
  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << stderr_text();
  // Lets the show reach the still picture that the screenshots are compared with.
  std::this_thread::sleep_for(1s);
  key(id, "F12");
  key(id, "F12");
  std::vector<fs::path> written;
  for (int i = 0; i < 100 && written.size() < 2; ++i) {
    std::this_thread::sleep_for(50ms);
    // The directory is listed afresh each time. Without clearing, one file seen twice would count
    // as two screenshots.
    written.clear();
    if (fs::exists(shots))
      for (const auto& entry : fs::directory_iterator(shots)) written.push_back(entry.path());
  }
  key(id, "Escape");
  // The files are compared after the demo has ended, so both screenshots and their messages are
  // complete.
  EXPECT_EQ(wait_exit(demo, 20s), 255);
  demo = -1;
  // Two shots in a row never overwrite one another.
  ASSERT_EQ(written.size(), 2u) << stderr_text();
  const std::string err = stderr_text();
  for (const fs::path& shot : written) {
    EXPECT_EQ(shot.filename().string().rfind("demo-", 0), 0u) << shot;
    // The files must agree byte for byte, which covers the palette and the PNG encoding as well as
    // the pixels.
    EXPECT_EQ(read_file(shot), read_file(still)) << shot << ": the indexed PNG of the frame shown";
    EXPECT_NE(err.find("screenshot written to " + shot.string() + "\n"), std::string::npos) << err;
  }
}

TEST_P(WindowPresent, F1ShowsTheFiguresInTheWindowAloneNeverInAScreenshot) {
  slow_show();
  const fs::path still = recorded_still();
  ASSERT_FALSE(still.empty());
  const Image frame = read_png_rgb(still);
  const fs::path shots = work / "shots";
  start_demo({"--scale", "1", "--shots", shots.string(), "--present", GetParam()});
  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << stderr_text();
  ASSERT_TRUE(becomes(id, 320, 240));
  // The window's rows that are the frame's: all of them, or all but the overlay's.
  // At this size its box covers rows 4 to 55 (three lines of 16 and 2 of padding each side).
  const auto rows_of_frame = [&](int first, int end) {
    const Image shown = capture(id);
    // -1 equals none of the expected counts, so a failed capture leads to another try.
    if (shown.width != 320 || shown.height != 240) return -1;
    int matching = 0;
    for (int y = first; y < end; ++y) matching += row_matches(shown, y, 0, 0, 320, 240, frame);
    return matching;
  };
  const auto becomes_true = [](const std::function<bool()>& condition) {
    for (int i = 0; i < 150; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  ASSERT_TRUE(becomes_true([&] { return rows_of_frame(0, 240) == 240; })) << "the window shows the frame";
  key(id, "F1");
  // The box is 3 * 16 + 2 * 2 = 52 rows tall, from 4 to 55. Each of these must differ somewhere
  // from the frame, while the 240 - 56 = 184 rows below it must all match.
  EXPECT_TRUE(becomes_true([&] { return rows_of_frame(4, 56) == 0 && rows_of_frame(56, 240) == 184; }))
      << "the overlay covers rows 4 to 55 and nothing else";
  // Pressed while the overlay is on the screen, which is what makes the comparison with the
  // recording meaningful.
  key(id, "F12");
  std::vector<fs::path> written;
  for (int i = 0; i < 100 && written.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    if (fs::exists(shots))
      for (const auto& entry : fs::directory_iterator(shots)) written.push_back(entry.path());
  }
  ASSERT_EQ(written.size(), 1u) << stderr_text();
  EXPECT_EQ(read_file(written[0]), read_file(still)) << "the screenshot is the recording's frame, no overlay";
  key(id, "F1");
  EXPECT_TRUE(becomes_true([&] { return rows_of_frame(0, 240) == 240; })) << "F1 again hides it";
  key(id, "Escape");
  EXPECT_EQ(wait_exit(demo, 20s), 255) << stderr_text();
  demo = -1;
}

TEST_F(Window, AShotThatCannotBeWrittenSaysSoAndTheShowGoesOn) {
  slow_show();
  // A file where the directory should be.
  const fs::path shots = work / "taken";
  write_file(shots, {1});
  start_demo({"--scale", "1", "--shots", shots.string()});
  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << stderr_text();
  key(id, "F12");
  std::string err;
  // Waits for the end of the line, so that a half-written message is not compared.
  for (int i = 0; i < 100 && err.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    err = stderr_text();
  }
  EXPECT_NE(err.find("demo: cannot write the screenshot " + shots.string()), std::string::npos) << err;
  // 0 means the child is still running. It has not been collected, so wait_exit can still wait for
  // it afterwards.
  EXPECT_EQ(waitpid(demo, nullptr, WNOHANG), 0) << "the show goes on";
  key(id, "Escape");
  EXPECT_EQ(wait_exit(demo, 20s), 255);
  demo = -1;
}

TEST_F(Window, AShowFromALaterSceneGoesOnInRealTimeToItsEnd) {
  // The fixture's short module: scene 7 and the ending take a second or two.
  const fs::path sync_log = work / "sync.txt";
  start_demo({"--scale", "1", "--from-scene", "7", "--sync-log", sync_log.string()});
  // Status 0 is the show reaching its own end, unlike the 255 that Escape gives.
  EXPECT_EQ(wait_exit(demo, 60s), 0) << stderr_text();
  demo = -1;
  EXPECT_EQ(stderr_text(), "");
  // The scenes run silently before it are no part of the window's timing.
  const auto log = read_file(sync_log);
  const std::string text(log.begin(), log.end());
  // Searching backwards from position 0 can match only at the very start, so the log must open
  // with scene 7. The newline in the next check ties "frames 7" to the start of a line.
  EXPECT_EQ(text.rfind("scene 7 ", 0), 0u) << text;
  EXPECT_NE(text.find("\nframes 7 "), std::string::npos) << text;
}

TEST_F(Window, SpacePausesTheShowWithTheTitleSayingSoAndThePausedWindowStaysAlive) {
  slow_show();
  const fs::path still = recorded_still();
  ASSERT_FALSE(still.empty());
  const Image frame = read_png_rgb(still);
  start_demo({"--scale", "1"});
  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << stderr_text();
  const auto title_becomes = [&](const std::string& title) {
    for (int i = 0; i < 200; ++i) {
      if (tool("xdotool getwindowname " + id) == title + "\n") return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  ASSERT_TRUE(title_becomes("demo"));
  key(id, "space");
  ASSERT_TRUE(title_becomes("demo (paused)"));
  // A step runs one frame and pauses again.
  key(id, "period period");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(title_becomes("demo (paused)"));
  // Paused, the window is still drawn: at a new size it shows the frame again.
  tool("xdotool windowsize " + id + " 640 480");
  ASSERT_TRUE(becomes(id, 640, 480));
  int matching = 0;
  for (int attempt = 0; attempt < 100 && matching < 480; ++attempt) {
    std::this_thread::sleep_for(100ms);
    const Image shown = capture(id);
    ASSERT_EQ(shown.width, 640);
    matching = 0;
    for (int y = 0; y < shown.height; ++y) matching += row_matches(shown, y, 0, 0, 640, 480, frame);
  }
  EXPECT_EQ(matching, 480) << "rows of the paused window that are rows of the recorded frame";
  key(id, "space");
  EXPECT_TRUE(title_becomes("demo"));
  key(id, "Pause");
  EXPECT_TRUE(title_becomes("demo (paused)"));
  // Esc ends a paused show as any other.
  key(id, "Escape");
  EXPECT_EQ(wait_exit(demo, 20s), 255) << stderr_text();
  demo = -1;
  EXPECT_EQ(stderr_text(), "");
}

// The player's keys and the timeline's click in the window: paused, a seek
// shows the frame the recording has at that moment, and stays paused.
TEST_F(Window, SeeksWithTheDigitsAndTheTimelineShowTheRecordedFrameThere) {
  const fs::path rec = work / "rec";
  ASSERT_EQ(run_demo({"--headless", "--data", data.string(), "--record", rec.string()}, keys("5")).exit_code,
            0);
  const std::vector<FrameRow> rows = read_frames_csv(rec / "frames.csv");
  ASSERT_FALSE(rows.empty());
  const double length = rows.back().time_s;
  // Whether the window's rows [0, end) are those of a frame the recording shows near a moment.
  const auto shows_frame_near = [&](const Image& shown, double moment, int end) {
    for (const FrameRow& row : rows) {
      if (std::abs(row.time_s - moment) > 0.3) continue;
      char name[32];
      std::snprintf(name, sizeof name, "%06ld.png", row.frame);
      const Image frame = read_png_rgb(rec / "frames" / name);
      int matching = 0;
      for (int y = 0; y < end; ++y) matching += row_matches(shown, y, 0, 0, 320, 240, frame);
      if (matching == end) return true;
    }
    return false;
  };
  start_demo({"--scale", "1"});
  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << stderr_text();
  ASSERT_TRUE(becomes(id, 320, 240));
  key(id, "space");
  key(id, "5");
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    std::this_thread::sleep_for(100ms);
    seen = shows_frame_near(capture(id), length / 2, 200);
  }
  EXPECT_TRUE(seen) << "the frame of the show's middle, over the timeline's rows";
  EXPECT_EQ(tool("xdotool getwindowname " + id), "demo (paused)\n");
  // The timeline's bar lies 8 pixels in from the picture's sides and bottom; a click a fifth along it.
  const int x = 8 + (320 - 16) / 5;
  tool("xdotool mousemove --window " + id + " " + std::to_string(x) + " 228 click 1");
  seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    std::this_thread::sleep_for(100ms);
    seen = shows_frame_near(capture(id), length / 5, 200);
  }
  EXPECT_TRUE(seen) << "the frame a fifth into the show";
  EXPECT_EQ(tool("xdotool getwindowname " + id), "demo (paused)\n");
  key(id, "Escape");
  EXPECT_EQ(wait_exit(demo, 20s), 255) << stderr_text();
  demo = -1;
  EXPECT_EQ(stderr_text(), "");
}

}  // namespace
