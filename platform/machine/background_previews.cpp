/*
 * Spawns a silent child run and gathers what it reports, so the timeline can show pictures, scene
 * starts and a length before the show has reached them. start makes two pipes, one feeding the
 * child's standard input and one carrying its records back, and hands the second to a reader
 * thread. That thread fills the members under mutex_, while picture_at and fill copy from them
 * under the same lock. stop must end the child before it joins the thread, since the thread leaves
 * only when the pipe does.
 */
#include "platform/machine/background_previews.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

using namespace preview_pipe;

constexpr int child_descriptor = 3;

// This program's environment for the background run: its descriptor named,
// and nothing that would make it a test's run or a benchmark's.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Each name is matched with its equals sign, so a longer name with the same beginning is kept.
    // An inherited descriptor entry goes too, leaving just the one added below.
    if (entry.starts_with("DEMO_TEST_KEYS=") || entry.starts_with("DEMO_TIMING_LOG=") ||
        entry.starts_with("LD_PRELOAD=") || entry.starts_with(std::string(descriptor_variable) + "=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  env.push_back(std::string(descriptor_variable) + "=" + std::to_string(child_descriptor));
  return env;
}

// The pointers borrow the strings' own storage, so the vector must outlive the spawn unchanged.
// The null at the end is how the spawn call finds the length.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

void BackgroundPreviews::start(const Options& options, const std::vector<uint8_t>& dialogue_keys) {
  if (started_ || options.fps == 0) return;
  // Set before the work, so a failed attempt is not repeated when a later scene calls start again.
  started_ = true;
  char exe[4096];
  // readlink writes no terminator, hence the byte held back for it.
  const ssize_t length = readlink(program_.c_str(), exe, sizeof exe - 1);
  if (length > 0) {
    exe[length] = '\0';
  } else if (program_.size() < sizeof exe) {
    // Not a link: the program's own path.
    std::memcpy(exe, program_.c_str(), program_.size() + 1);
  } else {
    return;
  }
  int keys[2];
  int pictures[2];
  // Close-on-exec keeps the pipes' own descriptors out of the child. Holding the write end of its
  // own input, it would never see that input end.
  if (pipe2(keys, O_CLOEXEC) != 0) return;
  if (pipe2(pictures, O_CLOEXEC) != 0) {
    close(keys[0]);
    close(keys[1]);
    return;
  }
  std::vector<std::string> args = {exe, "--headless", "--fps", std::to_string(options.fps)};
  if (!options.data_dir.empty()) {
    args.emplace_back("--data");
    args.push_back(options.data_dir.string());
  }
  args.insert(args.end(), options.demo_args.begin(), options.demo_args.end());
  std::vector<std::string> env = child_environment();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, keys[0], STDIN_FILENO);
  // Copied after standard input is set, because the keys' read end may itself be number 3 and
  // would be overwritten here.
  posix_spawn_file_actions_adddup2(&actions, pictures[1], child_descriptor);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  auto argv = pointers(args);
  auto envp = pointers(env);
  const int spawned = posix_spawn(&child_, exe, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(keys[0]);
  // With this copy left open the reader would never meet the end of the pipe, and stop would hang
  // in its join.
  close(pictures[1]);
  if (spawned != 0) {
    child_ = -1;
    close(keys[1]);
    close(pictures[0]);
    return;
  }
  // The dialogue's keys, then the end of its input. A pipe holds far more than a dialogue's few.
  write_all(keys[1], dialogue_keys.data(), dialogue_keys.size());
  close(keys[1]);
  // The thread owns the descriptor, captured by value, and closes it once reading ends.
  reader_ = std::thread([this, fd = pictures[0]] {
    read_from(fd);
    close(fd);
  });
}

void BackgroundPreviews::read_from(int fd) {
  for (;;) {
    char kind = 0;
    int64_t time = 0;
    if (!read_exactly(fd, &kind, 1) || !read_exactly(fd, &time, sizeof time)) return;
    if (kind == picture_record) {
      PreviewPicture picture;
      picture.time = time;
      if (!read_exactly(fd, picture.rgb.data(), picture.rgb.size())) return;
      // Taken only once the whole picture has arrived, so a caller never waits on the pipe.
      std::lock_guard lock(mutex_);
      pictures_.push_back(picture);
    } else if (kind == scene_record) {
      int32_t scene = 0;
      if (!read_exactly(fd, &scene, sizeof scene)) return;
      std::lock_guard lock(mutex_);
      // Scene 0 and numbers beyond the array are dropped, but their bytes have been read, so the
      // next record still starts in the right place.
      if (scene >= 1 && scene < static_cast<int32_t>(scene_starts_.size())) {
        scene_starts_[static_cast<size_t>(scene)] = time;
      }
    } else if (kind == end_record) {
      std::lock_guard lock(mutex_);
      length_ = time;
    } else {
      // The size of an unknown record is unknown as well, so nothing after it could be read
      // correctly.
      return;
    }
  }
}

void BackgroundPreviews::stop() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    // Reaping frees the process entry, and the -1 after it makes a second stop harmless.
    waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  // The child's end closed the pipe: the reader has met its end.
  if (reader_.joinable()) reader_.join();
}

std::optional<PreviewPicture> BackgroundPreviews::picture_at(int64_t time) const {
  std::lock_guard lock(mutex_);
  const auto later = std::upper_bound(pictures_.begin(), pictures_.end(), time,
                                      [](int64_t t, const PreviewPicture& p) { return t < p.time; });
  // The search finds the first picture later than time, and the one before it is the answer. With
  // pictures at 0, 1 and 2 s, 1.5 s gives the one at 1 s; a time before the first gives none.
  if (later == pictures_.begin()) return std::nullopt;
  return *std::prev(later);
}

void BackgroundPreviews::fill(ShowFigures& figures) const {
  std::lock_guard lock(mutex_);
  for (size_t k = 1; k < scene_starts_.size(); ++k) {
    // A negative start is still unknown, so the figure the machine filled in stays.
    if (scene_starts_[k] >= 0) figures.scene_starts[k] = scene_starts_[k];
  }
  if (length_ > 0) figures.show_length = length_;
}
