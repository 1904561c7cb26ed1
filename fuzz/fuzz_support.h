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
#include <string>

#include "platform/exit/exit.h"
#include "platform/files/files.h"
#include "platform/machine/options.h"

namespace fuzz {

// Thrown by the end-of-process hook: the program would have ended with code.
struct ProgramEnded {
  int code;
};

[[noreturn]] inline void throw_program_ended(int code) { throw ProgramEnded{code}; }

// Before each input: no pending exit state, and every end throws.
inline void reset_ending() {
  reset_exit_state();
  set_end_process_hook(throw_program_ended);
}

// A fresh data directory for this process, made on first use and removed
// when the process exits: a function-local static is destroyed after
// everything that used it, which a handler registered while it was being
// made would not be.
class DataDirectory {
 public:
  DataDirectory()
      : path_(std::filesystem::temp_directory_path() / ("demo-fuzz-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
    set_data_directory(path_);
  }
  ~DataDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  DataDirectory(const DataDirectory&) = delete;
  DataDirectory& operator=(const DataDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& data_directory() {
  static const DataDirectory dir;
  return dir.path();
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
