// The installed demo: cmake --install puts the binary in PREFIX/bin and its
// data in PREFIX/share/demo, where the binary finds it from any directory.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/dialogue_text.h"
#include "tests/e2e_support.h"

namespace {

namespace fs = std::filesystem;

struct Shell {
  int exit_code;
  std::string out;
};

// Runs a command line in the shell; stdout is kept, stderr joins it.
Shell shell(const std::string& command) {
  const ScratchDir scratch("demo-install-out");
  const fs::path captured = scratch / "out";
  const int status = std::system((command + " > " + captured.string() + " 2>&1").c_str());
  const auto bytes = e2e::read_file(captured);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(bytes.begin(), bytes.end())};
}

class Install : public testing::Test {
 protected:
  void SetUp() override {
    base = scratch_.path();
    prefix = base / "prefix";
    elsewhere = base / "elsewhere";
    fs::create_directories(elsewhere);
    const Shell installed =
        shell(std::string(DEMO_CMAKE) + " --install " + DEMO_BUILD_DIR + " --prefix " + prefix.string());
    ASSERT_EQ(installed.exit_code, 0) << installed.out;
  }
  // cmake --install leaves install_manifest.txt in the build directory. One
  // that names this test's prefix is this test's (parallel tests each write it).
  void TearDown() override {
    const fs::path manifest = fs::path(DEMO_BUILD_DIR) / "install_manifest.txt";
    const auto bytes = e2e::read_file(manifest);
    if (std::string(bytes.begin(), bytes.end()).find(prefix.string() + "/") != std::string::npos)
      fs::remove(manifest);
  }

  // The installed binary run from another directory, answering the dialogue with "5".
  Shell run_installed(const std::string& arguments) {
    return shell("cd " + elsewhere.string() + " && echo 5 | env -i PATH=/usr/bin:/bin LANG=C LC_ALL=C " +
                 (prefix / "bin" / "demo").string() + " --headless " + arguments);
  }

  ScratchDir scratch_{"demo-install"};
  fs::path base;
  fs::path prefix;
  fs::path elsewhere;
};

TEST_F(Install, PutsTheBinaryAndEveryDataFileUnderThePrefix) {
  EXPECT_TRUE(fs::is_regular_file(prefix / "bin" / "demo"));
  for (const char* name : {"GUS.MSE", "PAS.MSE", "SB16.MSE", "SB1X.MSE", "SB2X.MSE", "SBPRO.MSE", "demo.gdm",
                           "porno.kul", "bontuu.pcx", "tunna.pcx", "bounty.pcx", "rgblght1.pcx", "onan.pcx",
                           "sky.pcx", "kredex.pcx", "grit.pcx"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "demo" / name)) << name;
  }
}

TEST_F(Install, TheInstalledBinaryFindsItsDataFromAnyDirectory) {
  const Shell run = run_installed("");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, dialogue::hint + dialogue::card_menu);
}

TEST_F(Install, ItsDataIsTheInstalledSetAndDataStillOverrides) {
  // Without the installed module the show stops at its load with a message:
  // the binary read share/demo.
  fs::remove(prefix / "share" / "demo" / "demo.gdm");
  const Shell missing = run_installed("");
  EXPECT_EQ(missing.out.rfind(dialogue::hint + dialogue::card_menu, 0), 0u) << missing.out;
  EXPECT_GT(missing.out.size(), (dialogue::hint + dialogue::card_menu).size()) << missing.out;
  const fs::path fixture = base / "data";
  e2e::fill_fixture_data(fixture);
  const Shell run = run_installed("--data " + fixture.string());
  EXPECT_EQ(run.exit_code, 0) << run.out;
}

}  // namespace
