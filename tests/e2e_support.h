#pragma once

// Helpers for the end-to-end tests: a data directory of small fixtures made
// here, and a run of the demo binary with keys on stdin and a time bound.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/scratch_dir.h"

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

// In a forked child: runs the demo with args in a minimal C-locale
// environment plus the given variables. Never returns.
[[noreturn]] inline void exec_demo(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& environment) {
  std::vector<std::string> env_strings = {"PATH=/usr/bin:/bin", "LANG=C", "LC_ALL=C"};
  for (const auto& [k, v] : environment) {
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
    exec_demo(args, opts.environment);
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

// A run of the demo on a pseudo-terminal, as from an interactive shell: stdout
// is the terminal, stderr a pipe of its own, stdin the terminal or as asked.
struct PtyOptions {
  enum class Input { terminal, closed, null_device, pipe };
  Input input = Input::terminal;
  std::string pipe_keys;  // for Input::pipe, written at once and then closed
  // Terminal keys: each is sent once the output holds `after` and the demo has
  // put the terminal into its key-reading mode (echo off).
  struct Key {
    std::string after;
    std::string key;
  };
  std::vector<Key> keys;
  std::map<std::string, std::string> environment;
  // Polled while the demo runs; the first time it answers true, `act` runs once.
  std::function<bool(const std::string& out)> when;
  std::function<void(pid_t)> act;
  int timeout_seconds = 90;
  // Run by this user and group, not as whoever runs the test (root reads
  // every file, whatever its permissions say).
  std::optional<std::pair<uid_t, gid_t>> run_as;
};

struct PtyResult : RunResult {
  bool terminal_restored = false;  // the terminal's mode afterwards is the one before
};

inline bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

inline PtyResult run_demo_pty(const std::vector<std::string>& args, const PtyOptions& opts) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  termios before{};
  tcgetattr(slave, &before);
  int err_pipe[2], in_pipe[2];
  if (pipe(err_pipe) != 0 || pipe(in_pipe) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 1);
    dup2(err_pipe[1], 2);
    switch (opts.input) {
      case PtyOptions::Input::terminal:
        dup2(slave, 0);
        break;
      case PtyOptions::Input::closed:
        close(0);
        break;
      case PtyOptions::Input::null_device: {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(null);
        break;
      }
      case PtyOptions::Input::pipe:
        dup2(in_pipe[0], 0);
        break;
    }
    for (int fd : {master, slave, err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]})
      if (fd > 2) close(fd);
    if (opts.run_as &&
        (setgroups(0, nullptr) != 0 || setgid(opts.run_as->second) != 0 || setuid(opts.run_as->first) != 0))
      _exit(126);
    exec_demo(args, opts.environment);
  }
  close(err_pipe[1]);
  close(in_pipe[0]);
  signal(SIGPIPE, SIG_IGN);
  if (!opts.pipe_keys.empty()) {
    ssize_t ignored = write(in_pipe[1], opts.pipe_keys.data(), opts.pipe_keys.size());
    (void)ignored;
  }
  close(in_pipe[1]);
  fcntl(master, F_SETFL, O_NONBLOCK);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);

  PtyResult result;
  std::string raw;  // the terminal's output, line ends as "\r\n"
  size_t next_key = 0;
  bool acted = false;
  int status = 0;
  bool exited = false;
  const auto start = std::chrono::steady_clock::now();
  auto drain = [&](int fd, std::string& into) {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return n;
      into.append(buf, static_cast<size_t>(n));
    }
  };
  bool err_open = true;
  while (!exited) {
    pollfd fds[2] = {{master, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    poll(fds, 2, 10);
    drain(master, raw);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP)) && drain(err_pipe[0], result.err) == 0)
      err_open = false;
    result.out.clear();
    for (char c : raw)
      if (c != '\r') result.out.push_back(c);
    termios now{};
    tcgetattr(slave, &now);
    if (next_key < opts.keys.size() && !(now.c_lflag & ECHO) &&
        result.out.find(opts.keys[next_key].after) != std::string::npos) {
      ssize_t ignored = write(master, opts.keys[next_key].key.data(), opts.keys[next_key].key.size());
      (void)ignored;
      ++next_key;
    }
    if (!acted && opts.when && opts.when(result.out)) {
      acted = true;
      if (opts.act) opts.act(pid);
    }
    if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!exited && elapsed > std::chrono::seconds(opts.timeout_seconds)) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
  }
  // What the demo wrote before it ended; stderr until every writer has closed it.
  drain(master, raw);
  result.out.clear();
  for (char c : raw)
    if (c != '\r') result.out.push_back(c);
  while (err_open) {
    pollfd fd{err_pipe[0], POLLIN, 0};
    if (poll(&fd, 1, 2000) <= 0 || drain(err_pipe[0], result.err) == 0) err_open = false;
  }
  close(err_pipe[0]);
  termios after{};
  tcgetattr(slave, &after);
  result.terminal_restored = same_mode(before, after);
  close(master);
  close(slave);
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
// At the end of order o, `jumps[o]` is the order played next instead of o + 1.
// Order `slow_order` plays at speed 31 and tempo 32 (2.4 s a row): a module
// whose sequence takes long to come round.
inline std::vector<uint8_t> make_module(int orders, int rows, const std::map<int, int>& jumps = {},
                                        int slow_order = -1) {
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
    if (p == 0 || p == slow_order) {
      auto c1 = cell(0, 1);
      c1[2] = 0x0F;
      c1[3] = p == slow_order ? 0x1F : 0x01;
      auto c2 = cell(0, 2);
      c2[2] = 0x0F;
      c2[3] = p == slow_order ? 0x20 : 0xFF;
    }
    if (const auto jump = jumps.find(p); jump != jumps.end()) {
      auto to = cell(rows - 1, 3);
      to[2] = 0x0B;
      to[3] = static_cast<uint8_t>(jump->second);
    } else if (rows < 64) {
      auto brk = cell(rows - 1, 3);
      brk[2] = 0x0D;
      brk[3] = 0x00;
    }
    mod.insert(mod.end(), pattern.begin(), pattern.end());
  }
  for (int i = 0; i < 64; ++i) mod.push_back(static_cast<uint8_t>(i < 32 ? 40 : 216));  // a square wave
  return mod;
}

// Makes `dir` (in a test's ScratchDir) a data directory with the six driver
// files, eight small pictures, the lookup file and a 13-order module.
inline void fill_fixture_data(const fs::path& dir, int rows_per_order = 32) {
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

// An X server of this run's own, on a display number it picks itself.
class XServer {
 public:
  explicit XServer(const std::string& screen = "1024x768x24") {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace e2e
