/*
 * Names an instant and saves the screen as a PNG under that name. take_screenshot passes the
 * current time to write_screenshot, which asks screenshot_name for one candidate after another
 * until it can create a new file, then has the PNG written to that path. A failure comes back as
 * text in error, and take_screenshot prints it on stderr.
 */
#include "platform/capture/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/capture/png_writer.h"

namespace {

// Enough for screenshots taken within one millisecond; past it something is wrong.
constexpr int suffix_limit = 1000;

}  // namespace

std::string screenshot_name(std::chrono::system_clock::time_point when, int suffix) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  char name[64];
  // At 7 ms, suffix 0 ends the name in -007.png and suffix 2 in -007-2.png.
  if (suffix == 0) {
    std::snprintf(name, sizeof name, "demo-%s-%03d.png", stamp, static_cast<int>(ms));
  } else {
    std::snprintf(name, sizeof name, "demo-%s-%03d-%d.png", stamp, static_cast<int>(ms), suffix);
  }
  return name;
}

std::optional<std::filesystem::path> write_screenshot(const std::filesystem::path& dir,
                                                      std::chrono::system_clock::time_point when,
                                                      const WorkBuffer& screen, const DacTable& dac,
                                                      std::string& error) {
  // With an empty dir, dir / name below is the bare name, so there is nothing to create.
  if (!dir.empty()) {
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made) {
      error = dir.string() + ": " + made.message();
      return std::nullopt;
    }
  }
  for (int suffix = 0; suffix < suffix_limit; ++suffix) {
    const std::filesystem::path path = dir / screenshot_name(when, suffix);
    // The name is taken by creating the file: an existing one is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Only a taken name moves on to the next suffix; any other cause, such as a missing
      // permission, ends the search at once.
      if (errno == EEXIST) continue;
      error = path.string() + ": " + std::strerror(errno);
      return std::nullopt;
    }
    ::close(fd);
    // The file created above already holds the name, so a failed write tries to remove it rather
    // than leave an empty or broken PNG.
    if (!write_indexed_png(path, screen, dac, error)) {
      error = path.string() + ": " + error;
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      return std::nullopt;
    }
    return path;
  }
  // Suffixes 0 to 999 were all taken; the message names the first.
  error = (dir / screenshot_name(when, 0)).string() + ": every name of this instant is taken";
  return std::nullopt;
}

void take_screenshot(const std::filesystem::path& dir, const WorkBuffer& screen, const DacTable& dac) {
  std::string error;
  const auto path = write_screenshot(dir, std::chrono::system_clock::now(), screen, dac, error);
  if (path) {
    std::fprintf(stderr, "demo: screenshot written to %s\n", path->c_str());
  } else {
    std::fprintf(stderr, "demo: cannot write the screenshot %s\n", error.c_str());
  }
}
