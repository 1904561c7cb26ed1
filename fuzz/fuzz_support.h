#pragma once

// What every fuzz target shares: a data directory of its own for the input
// file, and an end of the program that unwinds back to the target instead of
// ending the fuzzer's process.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/exit/exit.h"
#include "platform/files/files.h"
#include "platform/machine/machine.h"
#include "platform/machine/options.h"

namespace fuzz {

// Thrown by the end-of-process hook: the program would have ended with code.
struct ProgramEnded {
  int code;
};

[[noreturn]] inline void throw_program_ended(int code) { throw ProgramEnded{code}; }

// Before each input: a fresh headless machine, whose every end throws.
inline void reset_ending() {
  static std::optional<Machine> machine;
  machine.reset();
  Options headless;
  headless.headless = true;
  machine.emplace(headless);
  set_end_process_hook(throw_program_ended);
}

// A fresh data directory for this process, removed at its exit.
inline const std::filesystem::path& data_directory() {
  static const std::filesystem::path dir = [] {
    const auto path = std::filesystem::temp_directory_path() / ("demo-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    set_data_directory(path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(data_directory(), ignored);
    });
    return path;
  }();
  return dir;
}

// Writes the input as the data file of this name.
inline void write_data_file(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream file(data_directory() / name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!file) std::abort();
}

// The console's lines (run-time error reports) go nowhere; libFuzzer reports on stderr.
inline void quiet_console() {
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
  close(null);
}

// A broken invariant: report it and abort, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

}  // namespace fuzz
