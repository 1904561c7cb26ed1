// The fuzz targets' data directory goes with its process however the
// process ends: libFuzzer ends with _exit on a crash, an out-of-memory
// finding, a break signal and its time limit, when no destructor runs.

#include "fuzz/fuzz_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct EndCase {
  const char* name;
  void (*end)();
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class FuzzDataDirectory : public testing::TestWithParam<EndCase> {
 protected:
  ScratchDir scratch_{"fuzz_support_test"};
};

TEST_P(FuzzDataDirectory, IsGoneOnceItsProcessHasEnded) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    setenv("TMPDIR", scratch_.path().c_str(), 1);
    fuzz::write_data_file("demo.gdm", reinterpret_cast<const uint8_t*>("x"), 1);
    const std::string dir = fuzz::data_directory().string() + "\n";
    if (write(report[1], dir.data(), dir.size()) != static_cast<ssize_t>(dir.size())) _exit(1);
    GetParam().end();
    _exit(0);
  }
  close(report[1]);
  std::string dir;
  char c = 0;
  while (read(report[0], &c, 1) == 1 && c != '\n') dir.push_back(c);
  close(report[0]);
  waitpid(pid, nullptr, 0);
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(fs::path(dir).parent_path(), scratch_.path());
  // Its remover runs on after it: a bounded wait for that, not a measure of speed.
  for (int i = 0; i < 1000 && fs::exists(dir); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(dir)) << dir;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FuzzDataDirectory,
    testing::Values(EndCase{"Exit", [] { std::exit(0); }},
                    // How libFuzzer ends after a crash, an out-of-memory finding, a break or its time limit.
                    EndCase{"UnderscoreExit", [] { _exit(1); }}, EndCase{"Abort", [] { std::abort(); }},
                    EndCase{"Sigterm", [] { raise(SIGTERM); }}, EndCase{"Sigint", [] { raise(SIGINT); }},
                    EndCase{"Sigkill", [] { raise(SIGKILL); }}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
