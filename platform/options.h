#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The command line. "--" options are the port's; every other argument is the demo's own.
struct Options {
  std::filesystem::path data_dir;  // empty: the default data directory
  bool headless = false;
  std::optional<std::filesystem::path> record_dir;
  int fps = 35;
  bool fullscreen = false;
  int scale = 3;
  std::vector<std::string> demo_args;

  // Headless runs and recordings run in virtual time.
  bool virtual_time() const { return headless || record_dir.has_value(); }
};

// The options of this run.
Options& options();

// The demo's first own argument, or "" when there is none.
std::string first_argument();
