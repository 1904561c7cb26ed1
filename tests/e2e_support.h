#pragma once

// Helpers for the end-to-end tests: a data directory of small fixtures made
// here, and a run of the demo binary with keys on stdin and a time bound.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;  // -1 when killed for running too long
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string keys;                                // written to stdin, which then closes
  std::map<std::string, std::string> environment;  // added to a minimal environment
  int timeout_seconds = 120;
  int signal_after_ms = -1;  // send `signal` this long after the start
  int signal = SIGINT;
};

inline RunOptions keys(const std::string& k) {
  RunOptions o;
  o.keys = k;
  return o;
}

inline RunOptions utf8_keys(const std::string& k) {
  RunOptions o = keys(k);
  o.environment = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
  return o;
}

// Runs the demo with args; stdin gets opts.keys, stdout and stderr are captured.
inline RunResult run_demo(const std::vector<std::string>& args, const RunOptions& opts = {}) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    setpgid(0, 0);
    std::vector<std::string> env_strings = {"PATH=/usr/bin:/bin", "LANG=C", "LC_ALL=C"};
    for (const auto& [k, v] : opts.environment) {
      std::erase_if(env_strings, [&](const std::string& s) { return s.rfind(k + "=", 0) == 0; });
      env_strings.push_back(k + "=" + v);
    }
    std::vector<char*> argv{const_cast<char*>(DEMO_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(DEMO_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  signal(SIGPIPE, SIG_IGN);
  if (!opts.keys.empty()) {
    ssize_t ignored = write(in_pipe[1], opts.keys.data(), opts.keys.size());
    (void)ignored;
  }
  close(in_pipe[1]);

  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  bool signalled = false;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    if (!signalled && opts.signal_after_ms >= 0 && elapsed >= opts.signal_after_ms) {
      kill(pid, opts.signal);
      signalled = true;
    }
    if (elapsed > opts.timeout_seconds * 1000L) {
      kill(-pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    if (poll(fds, 2, 20) <= 0) continue;
    for (auto& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        --open_fds;
        continue;
      }
      (p.fd == out_pipe[0] ? result.out : result.err).append(buf, static_cast<size_t>(n));
    }
  }
  for (auto& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!result.timed_out) result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

inline void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A 320x200 PCX whose pixel (x, y) is pattern(x, y), every byte a run of one
// or a single byte, with a palette of grey ramps.
template <typename Pattern>
std::vector<uint8_t> make_pcx(Pattern pattern) {
  std::vector<uint8_t> file(128, 0);
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = 8;
  file[8] = 319 & 0xFF;
  file[9] = 319 >> 8;
  file[10] = 199;
  file[65] = 1;
  file[66] = 320 & 0xFF;
  file[67] = 320 >> 8;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint8_t v = static_cast<uint8_t>(pattern(x, y));
      if (v >= 0xC0) file.push_back(0xC1);
      file.push_back(v);
    }
  file.push_back(0x0C);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) file.push_back(static_cast<uint8_t>(i));
  return file;
}

// A 4-channel MOD of `orders` orders, each a pattern of `rows` rows at speed 1
// and tempo 255 (9.8 ms a row), so a short show passes every order quickly.
inline std::vector<uint8_t> make_module(int orders, int rows) {
  std::vector<uint8_t> mod(20, 0);
  const char title[] = "fixture";
  std::copy(title, title + 7, mod.begin());
  for (int s = 0; s < 31; ++s) {
    std::vector<uint8_t> sample(30, 0);
    if (s == 0) {
      sample[22] = 0;  // length in words: 32 (64 bytes)
      sample[23] = 32;
      sample[25] = 48;  // volume
      sample[28] = 0;   // loop start 0, loop length 32 words
      sample[29] = 0;
      sample[26] = 0;
      sample[27] = 0;
      sample[28] = 0;
      sample[29] = 32;
    }
    mod.insert(mod.end(), sample.begin(), sample.end());
  }
  mod.push_back(static_cast<uint8_t>(orders));
  mod.push_back(127);
  for (int i = 0; i < 128; ++i) mod.push_back(static_cast<uint8_t>(i < orders ? i : 0));
  for (char c : std::string("M.K.")) mod.push_back(static_cast<uint8_t>(c));
  for (int p = 0; p < orders; ++p) {
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    auto cell = [&](int row, int channel) { return pattern.begin() + (row * 4 + channel) * 4; };
    // Row 0: a note of sample 1 (period 428, C-2) on channel 0, speed 1 and tempo 255.
    auto c0 = cell(0, 0);
    c0[0] = 0x01;
    c0[1] = 0xAC;
    c0[2] = 0x10;
    c0[3] = 0x00;
    if (p == 0) {
      auto c1 = cell(0, 1);
      c1[2] = 0x0F;
      c1[3] = 0x01;
      auto c2 = cell(0, 2);
      c2[2] = 0x0F;
      c2[3] = 0xFF;
    }
    if (rows < 64) {
      auto brk = cell(rows - 1, 3);
      brk[2] = 0x0D;
      brk[3] = 0x00;
    }
    mod.insert(mod.end(), pattern.begin(), pattern.end());
  }
  for (int i = 0; i < 64; ++i) mod.push_back(static_cast<uint8_t>(i < 32 ? 40 : 216));  // a square wave
  return mod;
}

// A data directory with the six driver files, eight small pictures, the
// lookup file and a 13-order module.
inline fs::path make_fixture_data(const std::string& name, int rows_per_order = 32) {
  const fs::path dir = fs::temp_directory_path() / ("demo-e2e-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(fs::path(DEMO_SOURCE_DIR) / "data" / "drivers"))
    fs::copy_file(entry.path(), dir / entry.path().filename());
  const char* pictures[] = {"bontuu.pcx", "tunna.pcx", "bounty.pcx", "rgblght1.pcx",
                            "onan.pcx",   "sky.pcx",   "kredex.pcx", "grit.pcx"};
  int k = 0;
  for (const char* picture : pictures) {
    ++k;
    write_file(dir / picture, make_pcx([k](int x, int y) { return (x / 8 + y / 8 + k * 16) % 256; }));
  }
  std::vector<uint8_t> planes(128000);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(i * 7 / 3);
  write_file(dir / "porno.kul", planes);
  write_file(dir / "demo.gdm", make_module(13, rows_per_order));
  return dir;
}

// frames.csv as rows of named columns.
struct FrameRow {
  long frame;
  double time_s;
  int scene;
  long scene_frame;
  int order;
  long ticks;
};

inline std::vector<FrameRow> read_frames_csv(const fs::path& path) {
  std::ifstream f(path);
  std::string line;
  std::vector<FrameRow> rows;
  if (!std::getline(f, line)) return rows;
  while (std::getline(f, line)) {
    std::stringstream s(line);
    FrameRow r{};
    char comma;
    s >> r.frame >> comma >> r.time_s >> comma >> r.scene >> comma >> r.scene_frame >> comma >> r.order >>
        comma >> r.ticks;
    rows.push_back(r);
  }
  return rows;
}

}  // namespace e2e
