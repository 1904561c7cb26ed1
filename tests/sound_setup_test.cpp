/*
 * Checks the sound setup dialogue, the channel count and the loading and playing of a module.
 * Setup and loading may end the whole program, so those cases run in a forked child: keys reach it
 * through a pipe, and its console text, its stderr and its exit code come back for comparison. A
 * DataDir built before the fork gives each such case new driver files, options and sound state,
 * which the child inherits. Counting channels and playing a good module need no child and run in
 * the test process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/time/clock.h"
#include "sound/channel_table.h"
#include "sound/engine.h"
#include "sound/music.h"
#include "sound/setup.h"
#include "sound/sound_state.h"
#include "tests/dialogue_text.h"
#include "tests/sound_fixtures.h"

namespace {

using namespace sound_test;

// The -1 stays when a pipe cannot be set up and is also given to a child killed by a signal, so it
// matches neither 0 (the program ended itself) nor 100 (body returned).
struct ChildResult {
  int exit_code = -1;
  std::string out;  // what the console showed
  std::string err;  // what the child reported of its state
};

// Reads up to end of file, which a pipe reports only once every copy of its write end is closed.
// Closes fd, so the caller must not use it afterwards.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Runs body in a child process with keys on stdin; a body that returns ends
// with exit code 100, so a return and the program's own ends differ.
ChildResult run_child(const std::string& keys, const std::function<void()>& body) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  // The keys are written before anyone reads them, so they must fit in the pipe's buffer; the few
  // bytes used here do.
  if (write(in[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return {};
  // Closed before the fork, so that the child inherits no write end of its own stdin. After the
  // last key it then sees end of input instead of waiting, which the case with no key at all
  // relies on.
  close(in[1]);
  // Text still buffered here would be copied into the child by fork and show up in its captured
  // output.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], out[0], out[1], err[0], err[1]}) close(fd);
    body();
    // _exit runs no exit handlers and flushes no stdio buffers, so the test framework is not torn
    // down twice, but the output has to be flushed by hand.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(100);
  }
  // If the parent kept its write ends open, read_all would never reach end of file.
  for (int fd : {in[0], out[1], err[1]}) close(fd);
  ChildResult result;
  // stdout is drained to its end before stderr is read, so a body should write no more to stderr
  // than a pipe holds. The settings report is one short line.
  result.out = read_all(out[0]);
  result.err = read_all(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Goes to stderr to keep the console text on stdout comparable as a whole. The port is in hex, the
// rest decimal; without a card the driver name is empty, so the line starts with a space.
void report_settings() {
  const SoundState& s = sound_state();
  std::fprintf(stderr, "%s %X %d %d %d %d %d", s.driver_file.c_str(), s.base_port, s.irq, s.dma_channel,
               s.mixing_rate, s.buffer_size, s.use_ems);
}

using dialogue::card_menu;
using dialogue::dma_menu;
using dialogue::hint;
using dialogue::irq_menu;
using dialogue::port_menu;
const std::string all_menus = hint + card_menu + port_menu + irq_menu + dma_menu;

struct DialogueCase {
  const char* what;
  std::vector<std::string> args;
  std::string keys;
  int exit_code;
  std::string out;
  std::string settings;  // as report_settings writes them; empty when the program ended
};

TEST(SoundSetup, Dialogue) {
  // Keys answer the menus in the order card, port, IRQ, DMA: "5234" gives SB16.MSE, port 220, IRQ
  // 5, DMA 5. Only a first argument of exactly -S or -s brings up the menus after the card's. The
  // key string with a NUL inside needs its explicit length, or it would end after two keys. Empty
  // settings go with exit code 0: sound_setup ended the program before the report.
  const DialogueCase cases[] = {
      {"no argument", {}, "5", 100, hint + card_menu, "SB16.MSE 220 5 5 45 4096 0"},
      {"-S", {"-S"}, "5234", 100, all_menus, "SB16.MSE 220 5 5 45 4096 0"},
      {"-s, other keys detect",
       {"-s"},
       std::string("1x\0y", 4),
       100,
       all_menus,
       "GUS.MSE 220 11 1 45 4096 0"},
      {"-S, DMA menu's 6 detects", {"-S"}, "4446", 100, all_menus, "SBPRO.MSE 240 7 1 45 4096 0"},
      {"-S without a card", {"-S"}, "9", 100, all_menus, " FFFF 255 255 45 4096 0"},
      {"-S as second argument", {"x", "-S"}, "3", 100, hint + card_menu, "SB2X.MSE 220 7 1 45 4096 0"},
      {"-S with more", {"-SS"}, "3", 100, hint + card_menu, "SB2X.MSE 220 7 1 45 4096 0"},
      {"slash", {"/S"}, "3", 100, hint + card_menu, "SB2X.MSE 220 7 1 45 4096 0"},
      {"no key at all", {}, "", 100, hint + card_menu, " FFFF 255 255 45 4096 0"},
      {"port refused", {"-S"}, "51", 0, all_menus + "\nBase I/O address autodetection failure\n", ""},
      {"IRQ refused", {"-S"}, "522", 0, all_menus + "\nIRQ level autodetection failure\n", ""},
      {"DMA refused", {"-S"}, "5231", 0, all_menus + "\nDMA channel not supported\n", ""},
      {"PAS at the menu's ports",
       {"-S"},
       "62",
       0,
       all_menus + "\nBase I/O address autodetection failure\n",
       ""},
  };
  for (const auto& c : cases) {
    DataDir data;
    // Must follow the DataDir, whose constructor replaces all options.
    options().demo_args = c.args;
    const ChildResult result = run_child(c.keys, [] {
      sound_setup();
      report_settings();
    });
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, c.settings) << c.what;
  }
}

TEST(SoundSetup, DriverFileProblemsEndWithTheirMessage) {
  struct Case {
    const char* what;
    const char* contents;  // nullptr: the file is missing
    std::string message;
  } cases[] = {
      {"missing", nullptr, "MSE disk read failure"},
      {"not a driver", "MZ", "MSE has invalid identification string"},
  };
  for (const auto& c : cases) {
    DataDir data;
    // Key 2 selects this driver, so it is the one file to take away or replace.
    std::filesystem::remove(data.path() / "SB1X.MSE");
    if (c.contents) write_file(data.path() / "SB1X.MSE", std::string(c.contents));
    const ChildResult result = run_child("2", [] { sound_setup(); });
    EXPECT_EQ(result.exit_code, 0) << c.what;
    EXPECT_EQ(result.out, hint + card_menu + "\n" + c.message + "\n") << c.what;
  }
}

// The table is the 32 bytes at 82 to 113. The cases touch both ends and the bytes just outside, 81
// and 114, which must not count.
TEST(ChannelTable, CountsEntriesThatAreNotFF) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint8_t>> bytes;  // over a header of all FFh
    uint16_t count;
  } cases[] = {
      {"all FFh", {}, 0},
      {"first and last", {{82, 0}, {113, 7}}, 2},
      {"outside the table", {{81, 0}, {114, 0}}, 0},
      {"FEh counts", {{90, 0xFE}}, 1},
  };
  for (const auto& c : cases) {
    ModuleHeader header;
    header.fill(0xFF);
    for (auto [at, value] : c.bytes) header[at] = value;
    EXPECT_EQ(count_channels(header), c.count) << c.what;
  }
  // The reverse check: all 32 entries are in use, and FFh just outside the table must not lower
  // the count.
  ModuleHeader none_unused;
  none_unused.fill(0);
  none_unused[81] = none_unused[114] = 0xFF;
  EXPECT_EQ(count_channels(none_unused), 32);
}

TEST(LoadMusic, ModuleProblemsEndWithTheirMessage) {
  struct Case {
    const char* what;
    std::optional<Bytes> module;  // none: no file
    std::string message;
  } cases[] = {
      {"missing", std::nullopt, "Module does not exist"},
      {"not a module", noise(3000), "Bad file format ID string"},
      {"corrupt", truncated_gdm(), "Module is corrupt"},
  };
  for (const auto& c : cases) {
    DataDir data;
    if (c.module) write_file(data.path() / "demo.gdm", *c.module);
    // The new DataDir leaves no arguments, so key 5 answers the card menu and no other menu
    // appears. Exit code 0 rather than 100 shows that load_music itself ended the program.
    const ChildResult result = run_child("5", [] {
      sound_setup();
      load_music("demo.gdm");
    });
    EXPECT_EQ(result.exit_code, 0) << c.what;
    EXPECT_EQ(result.out, hint + card_menu + "\n" + c.message + "\n") << c.what;
  }
}

TEST(LoadMusic, PlaysAndStops) {
  DataDir data;
  write_file(data.path() / "demo.gdm", four_channel_mod(3));
  // A read-only module is a present module.
  std::filesystem::permissions(data.path() / "demo.gdm", std::filesystem::perms::owner_read);
  uint16_t port = 0xFFFF;
  uint8_t irq = 0xFF, dma = 0xFF;
  // An assertion that leaves the test, since nothing below makes sense without a driver.
  ASSERT_EQ(engine_load_driver("SB16.MSE", 0, 45, 4096, port, irq, dma), 0);
  load_music("demo.gdm");
  EXPECT_EQ(sound_state().channel_count, 4);
  EXPECT_FALSE(sound_state().module_file);
  // An order of this module lasts 0.48 s, so 0.7 s falls within order 1, which runs from 0.48 to
  // 0.96 s.
  delay_ms(700);
  EXPECT_EQ(engine_music_order(255), 1);
  stop_music();
  release_sound();
}

}  // namespace
