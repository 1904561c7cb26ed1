// The fault matrix: the show run on a pseudo-terminal under every damage to
// its data files and every way the machine can fail or stop it. Each row
// states how the run must end (exit code, the last console text, what stderr
// says) and whether the sound driver was released, which the program built
// for this test (traced_demo.cpp) says on stderr; every row also checks that
// the terminal is left in the mode it was found in.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "tests/dialogue_text.h"
#include "tests/e2e_support.h"
#include "tests/sound_fixtures.h"

namespace {

using namespace e2e;
using Bytes = std::vector<uint8_t>;

using dialogue::card_menu;
const std::string released_line = "demo: sound driver released\n";
// The order at which each scene ends.
const int end_order[8] = {0, 2, 4, 6, 8, 10, 11, 12};

struct Outcome {
  int exit_code;
  std::string out_tail;  // what the console shows last
  bool released;         // the driver release ran (once)
  std::string err_has;   // stderr holds this ("" for nothing asked)
};

Outcome normal_end() { return {0, card_menu, true, ""}; }
Outcome picture_error(const std::string& name) {
  return {100, "Runtime error 100 at load_pcx(" + name + ").\n", true, ""};
}
Outcome fatal(const std::string& message, bool released) { return {0, "\n" + message + "\n", released, ""}; }
Outcome break_ending(bool released) { return {255, "^C\n", released, ""}; }

// What a row may change before its run.
struct RunSetup {
  fs::path data;
  fs::path record;
  std::vector<std::string> args;
  PtyOptions run;
  int scene = 0;              // the scene the music never lets end (0: none)
  bool xvfb = false;          // the run needs an X display of its own
  int window_scene = 0;       // close the window in this scene
  bool unprivileged = false;  // run by a user who is not root, who reads every file
};

struct Row {
  std::string name;
  std::function<void(RunSetup&)> prepare;
  Outcome expected;
};

// --- Damage to one data file -------------------------------------------------

using Damage = std::function<void(const fs::path& file)>;

Damage truncated_to(size_t size) {
  return [size](const fs::path& file) { fs::resize_file(file, std::min<size_t>(size, fs::file_size(file))); };
}
Damage truncated_by_fraction(int numerator, int denominator) {
  return [=](const fs::path& file) { fs::resize_file(file, fs::file_size(file) * numerator / denominator); };
}

struct DamageCase {
  std::string name;
  Damage damage;
};

// The damages every data file gets, and for each kind of file how the run ends.
struct FileKind {
  std::vector<std::string> files;
  // damage name -> outcome for a file of this name
  std::function<Outcome(const std::string& file, const std::string& damage)> outcome;
  std::vector<DamageCase> truncations;
};

const std::vector<DamageCase> common_damages = {
    {"missing", [](const fs::path& f) { fs::remove(f); }},
    {"read_only", [](const fs::path& f) { chmod(f.c_str(), 0444); }},
    {"empty", truncated_to(0)},
    {"one_byte", truncated_to(1)},
    {"far_too_long",
     [](const fs::path& f) {
       Bytes bytes = read_file(f);
       const Bytes junk = sound_test::noise(3'000'000);
       bytes.insert(bytes.end(), junk.begin(), junk.end());
       write_file(f, bytes);
     }},
    {"random_bytes", [](const fs::path& f) { write_file(f, sound_test::noise(fs::file_size(f))); }},
    // Not a regular file: a FIFO would hold the open until a writer came,
    // beyond the reach of Ctrl-C; refused, each as a file that cannot be read.
    {"a_fifo",
     [](const fs::path& f) {
       fs::remove(f);
       mkfifo(f.c_str(), 0644);
     }},
    {"a_directory",
     [](const fs::path& f) {
       fs::remove(f);
       fs::create_directory(f);
     }},
    {"a_device",
     [](const fs::path& f) {
       fs::remove(f);
       fs::create_symlink("/dev/zero", f);
     }},
    // Without permission to read it (the run is not root's: see unprivileged).
    {"unreadable", [](const fs::path& f) { chmod(f.c_str(), 0); }},
};

// Each damage that leaves the file there but not to be opened.
bool cannot_be_opened(const std::string& damage) {
  return damage == "a_fifo" || damage == "a_directory" || damage == "a_device" || damage == "unreadable";
}

std::vector<FileKind> file_kinds() {
  return {
      {{"bontuu.pcx", "tunna.pcx", "bounty.pcx", "rgblght1.pcx", "onan.pcx", "sky.pcx", "kredex.pcx",
        "grit.pcx"},
       [](const std::string& file, const std::string& damage) {
         // A missing picture is skipped; one too short for its header, palette
         // marker and palette (897 bytes) is a disk read error.
         if (damage == "empty" || damage == "one_byte" || damage == "cut_in_header" ||
             damage == "cut_before_palette")
           return picture_error(file);
         // One that is there but cannot be opened is named; the show goes on without it.
         if (cannot_be_opened(damage))
           return Outcome{
               0, card_menu, true,
               "demo: cannot read the picture " + file + " (access denied); the show goes on without it\n"};
         return normal_end();
       },
       {{"cut_in_header", truncated_to(127)},
        {"cut_before_palette", truncated_to(896)},
        {"no_pixel_data", truncated_to(897)},
        {"cut_in_half", truncated_by_fraction(1, 2)},
        {"last_byte_cut", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 1); }}}},
      // The lookup file never stops the show.
      {{"porno.kul"},
       [](const std::string&, const std::string&) { return normal_end(); },
       {{"one_plane", truncated_to(64000)},
        {"cut_in_first_plane", truncated_to(1000)},
        {"cut_in_second_plane", truncated_to(127999)}}},
      {{"demo.gdm"},
       [](const std::string&, const std::string& damage) {
         if (damage == "missing" || cannot_be_opened(damage)) return fatal("Module does not exist", true);
         if (damage == "empty" || damage == "one_byte" || damage == "random_bytes" ||
             damage == "cut_in_header")
           return fatal("Bad file format ID string", true);
         return normal_end();
       },
       // The player takes a MOD whose patterns or sample data are cut short.
       {{"cut_in_header", truncated_to(600)},
        {"cut_in_patterns", truncated_to(1084 + 5 * 1024 + 100)},
        {"cut_in_sample", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 10); }}}},
      // The chosen card's driver file ("5": SB16.MSE). Nothing is released:
      // a failed driver load ends before the release is registered.
      {{"SB16.MSE"},
       [](const std::string&, const std::string& damage) {
         if (damage == "missing" || cannot_be_opened(damage)) return fatal("MSE disk read failure", false);
         if (damage == "read_only" || damage == "last_newline_cut") return normal_end();
         return fatal("MSE has invalid identification string", false);
       },
       {{"cut_after_identification", truncated_to(22)},
        {"cut_in_half", truncated_by_fraction(1, 2)},
        {"last_newline_cut", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 1); }}}},
  };
}

std::string row_name(std::string name) {
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

PtyOptions::Key card_key(const std::string& key) { return {card_menu, key}; }

std::vector<Row> data_file_rows() {
  std::vector<Row> rows;
  for (const FileKind& kind : file_kinds()) {
    std::vector<DamageCase> damages = common_damages;
    damages.insert(damages.end(), kind.truncations.begin(), kind.truncations.end());
    for (const std::string& file : kind.files)
      for (const DamageCase& d : damages)
        rows.push_back({row_name(file + "_" + d.name),
                        [file, damage = d.damage, unprivileged = d.name == "unreadable"](RunSetup& s) {
                          damage(s.data / file);
                          s.run.keys = {card_key("5")};
                          s.unprivileged = unprivileged;
                        },
                        kind.outcome(file, d.name)});
  }
  return rows;
}

// --- Beyond the files --------------------------------------------------------

// A module of as many orders as the scene's end order: the orders before it
// come, and the music loops back to order 0 before the scene can end. Its
// last order is slow, so a recording runs for some seconds before it stops as
// never ending, and the ending under test comes first.
void music_stops_short_of(RunSetup& s, int scene) {
  s.scene = scene;
  write_file(s.data / "demo.gdm", make_module(end_order[scene], 32, {}, end_order[scene] - 1));
}

// frames.csv's last whole rows: the scene of each.
std::vector<int> recorded_scenes(const fs::path& csv) {
  std::ifstream f(csv, std::ios::binary);
  f.seekg(0, std::ios::end);
  const auto size = static_cast<long>(f.tellg());
  f.seekg(std::max(0L, size - 4096));
  std::string line;
  std::vector<int> scenes;
  std::getline(f, line);  // perhaps cut
  while (std::getline(f, line)) {
    int frame = 0, scene = -1;
    double time = 0;
    if (std::sscanf(line.c_str(), "%d,%lf,%d", &frame, &time, &scene) == 3) scenes.push_back(scene);
  }
  return scenes;
}

std::vector<Row> machine_rows() {
  std::vector<Row> rows;
  const std::map<std::string, std::string> real_time = {{"SDL_VIDEODRIVER", "dummy"}};

  rows.push_back({"no_audio_device_with_a_card",
                  [=](RunSetup& s) {
                    s.args = {"--fps", "35"};
                    s.run.environment = real_time;
                    s.run.environment["SDL_AUDIODRIVER"] = "no-such-driver";
                    s.run.keys = {card_key("5")};
                  },
                  fatal("Sound device does not respond", false)});
  rows.push_back({"no_audio_device_with_silent_output",
                  [=](RunSetup& s) {
                    s.args = {"--fps", "35"};
                    s.run.environment = real_time;
                    s.run.environment["SDL_AUDIODRIVER"] = "no-such-driver";
                    s.run.keys = {card_key("q")};
                  },
                  normal_end()});
  rows.push_back({"no_display",
                  [](RunSetup& s) {
                    s.args = {"--fps", "35"};
                    s.run.environment = {{"SDL_AUDIODRIVER", "dummy"}};
                    s.run.keys = {card_key("5")};
                  },
                  {1, card_menu, true,
                   "(no display: neither DISPLAY nor WAYLAND_DISPLAY leads to one); use --headless"}});
  rows.push_back(
      {"stdin_closed", [](RunSetup& s) { s.run.input = PtyOptions::Input::closed; }, normal_end()});
  rows.push_back({"stdin_the_null_device", [](RunSetup& s) { s.run.input = PtyOptions::Input::null_device; },
                  normal_end()});
  rows.push_back({"stdin_a_pipe",
                  [](RunSetup& s) {
                    s.run.input = PtyOptions::Input::pipe;
                    s.run.pipe_keys = "5";
                  },
                  normal_end()});

  // A break while each menu waits for its key: nothing to release yet.
  const std::vector<std::pair<std::string, std::string>> menus = {{"card", card_menu},
                                                                  {"port", " Select Base I/O Address: \n"},
                                                                  {"irq", " Select IRQ: \n"},
                                                                  {"dma", " Select DMA Channel: \n"}};
  for (const auto& [signal_name, signal_number] :
       {std::pair{"sigint", SIGINT}, std::pair{"sigterm", SIGTERM}, std::pair{"sighup", SIGHUP},
        std::pair{"sigquit", SIGQUIT}}) {
    for (size_t m = 0; m < menus.size(); ++m) {
      rows.push_back({std::string(signal_name) + "_at_the_" + menus[m].first + "_menu",
                      [=](RunSetup& s) {
                        s.args = {"-S"};
                        const char* answers[] = {"5", "2", "3"};
                        for (size_t k = 0; k < m; ++k) s.run.keys.push_back({menus[k].second, answers[k]});
                        // The whole menu is out, its last line included.
                        const std::string title = menus[m].second;
                        s.run.when = [title, m](const std::string& out) {
                          const size_t at = out.find(title);
                          return at != std::string::npos &&
                                 (m == 0 ||
                                  out.find("Any other key for auto-detect.\n", at) != std::string::npos);
                        };
                        s.run.act = [=](pid_t pid) {
                          // Once the demo reads its key with echo off.
                          std::this_thread::sleep_for(std::chrono::milliseconds(200));
                          kill(pid, signal_number);
                        };
                      },
                      break_ending(false)});
    }
    for (int scene = 1; scene <= 7; ++scene) {
      rows.push_back({std::string(signal_name) + "_in_scene_" + std::to_string(scene),
                      [=](RunSetup& s) {
                        music_stops_short_of(s, scene);
                        s.args = {"--record", s.record.string()};
                        s.run.keys = {card_key("5")};
                        const fs::path csv = s.record / "frames.csv";
                        s.run.when = [=](const std::string&) {
                          const auto scenes = recorded_scenes(csv);
                          return std::find(scenes.begin(), scenes.end(), scene) != scenes.end();
                        };
                        s.run.act = [=](pid_t pid) { kill(pid, signal_number); };
                      },
                      break_ending(true)});
    }
  }
  for (int scene = 1; scene <= 7; ++scene) {
    rows.push_back({"window_closed_in_scene_" + std::to_string(scene),
                    [=](RunSetup& s) {
                      music_stops_short_of(s, scene);
                      s.xvfb = true;
                      s.window_scene = scene;
                      s.args = {"--fps", "35"};
                      s.run.environment = {{"SDL_AUDIODRIVER", "dummy"}};
                      s.run.keys = {card_key("5")};
                    },
                    break_ending(true)});
  }
  return rows;
}

std::vector<Row> all_rows() {
  std::vector<Row> rows = data_file_rows();
  const std::vector<Row> more = machine_rows();
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// The command's standard output, run with DISPLAY set.
std::string command_output(const std::string& display, const std::string& command) {
  const std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
  std::string out;
  char buf[256];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
  return out;
}

// Rows print by name.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class FaultMatrix : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    data_ = scratch_ / "data";
    fill_fixture_data(data_);
  }
  ScratchDir scratch_{"demo-e2e-faults"};
  fs::path data_;
  fs::path record_;
};

TEST_P(FaultMatrix, EndsAsItMust) {
  const Row& row = GetParam();
  record_ = scratch_ / "record";
  RunSetup s{data_, record_, {}, {}, 0, false, 0, false};
  row.prepare(s);
  s.run.timeout_seconds = 90;
  if (s.unprivileged && geteuid() == 0) {
    // Nobody's run: the data directory open to all on the way to it.
    s.run.run_as = {{65534, 65534}};
    for (fs::path dir = data_; dir != fs::temp_directory_path() && dir.has_relative_path();
         dir = dir.parent_path())
      fs::permissions(dir, fs::perms::others_exec | fs::perms::others_read | fs::perms::group_exec,
                      fs::perm_options::add);
  }

  std::unique_ptr<XServer> x;
  if (s.xvfb) {
    x = std::make_unique<XServer>();
    s.run.environment["DISPLAY"] = x->display();
    // The scene never ends; by this time every scene before it has (a few
    // orders of 0.31 s each), so the window closes inside it.
    const auto wait = std::chrono::milliseconds(2500 + 320 * end_order[s.window_scene - 1]);
    const auto start = std::chrono::steady_clock::now();
    const std::string display = x->display();
    s.run.when = [=](const std::string& out) {
      return out.find(card_menu) != std::string::npos && std::chrono::steady_clock::now() - start > wait;
    };
    s.run.act = [display](pid_t) {
      const std::string window = command_output(display, "xdotool search --name demo");
      const std::string first = window.substr(0, window.find('\n'));
      if (!first.empty())
        command_output(display, "python3 " DEMO_SOURCE_DIR "/tests/close_window.py " + first);
    };
  }
  std::vector<std::string> args = s.args;
  args.insert(args.end(), {"--data", data_.string()});
  if (!s.xvfb && std::find(args.begin(), args.end(), "--fps") == args.end()) args.push_back("--headless");

  const PtyResult r = run_demo_pty(args, s.run);
  ASSERT_FALSE(r.timed_out) << "out:\n" << r.out << "\nerr:\n" << r.err;
  const Outcome& want = row.expected;
  EXPECT_EQ(r.exit_code, want.exit_code) << r.err;
  ASSERT_GE(r.out.size(), want.out_tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - want.out_tail.size()), want.out_tail) << r.out;
  EXPECT_NE(r.err.find(want.err_has), std::string::npos) << r.err;
  size_t releases = 0;
  for (size_t at = r.err.find(released_line); at != std::string::npos; at = r.err.find(released_line, at + 1))
    ++releases;
  EXPECT_EQ(releases, want.released ? 1u : 0u) << r.err;
  EXPECT_TRUE(r.terminal_restored);
  if (s.scene > 0 && !s.xvfb) {
    // The break came in the scene the row is about, and the recording says so to its end.
    const auto scenes = recorded_scenes(record_ / "frames.csv");
    ASSERT_FALSE(scenes.empty());
    EXPECT_EQ(scenes.back(), s.scene);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
