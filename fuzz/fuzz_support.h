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

// Removes dir once this process is gone, however it ends. libFuzzer ends
// with _exit on a crash, an out-of-memory finding, a break signal or its time
// limit, and no destructor runs then: a process of its own waits for the end
// of a pipe only this one holds, which the system closes when this one ends,
// then removes dir. It has a session of its own, so that the terminal's
// Ctrl-C and hang-up, which end the fuzzer, do not end it too.
inline void remove_when_gone(const std::filesystem::path& dir) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe in the child of a process with threads, until the exec.
    setsid();
    dup2(ends[0], STDIN_FILENO);
    // Nor does it keep the fuzzer's output open for whoever reads it.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl("/bin/sh", "sh", "-c", "cat > /dev/null; rm -rf -- \"$0\"", dir.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[0]);
  if (pid < 0) close(ends[1]);
  // The write end stays open for the rest of the process's life.
}

// A fresh data directory for this process, made on first use and removed
// when the process ends: at its exit by the destructor (a function-local
// static is destroyed after everything that used it), at any other end by
// remove_when_gone.
class DataDirectory {
 public:
  DataDirectory()
      : path_(std::filesystem::temp_directory_path() / ("demo-fuzz-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
    set_data_directory(path_);
    remove_when_gone(path_);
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
