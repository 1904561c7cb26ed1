/*
 * Reads standard input one byte at a time in a way a signal handler can interrupt. A wait polls
 * standard input together with a non-blocking pipe; a byte written to the pipe ends the poll, and
 * the loop comes round to check_break. The terminal's mode is kept apart from this: enter_key_mode
 * saves the mode it found, and restore puts it back.
 */
#include "platform/console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exit/exit.h"

Terminal::Terminal() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  wake_read_fd_ = fds[0];
  wake_write_fd_.store(fds[1]);
}

Terminal::~Terminal() {
  restore();
  // The handlers see -1 before the descriptor is closed, so a later wake writes nowhere.
  const int write_fd = wake_write_fd_.exchange(-1);
  if (write_fd >= 0) close(write_fd);
  if (wake_read_fd_ >= 0) close(wake_read_fd_);
}

bool Terminal::stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }

void Terminal::enter_key_mode() {
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) != 0) return;
  // A second call before restore would otherwise save key mode itself as the mode to go back to.
  if (!changed_) saved_ = mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_lflag |= ISIG;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0) changed_ = true;
}

void Terminal::restore() {
  if (!changed_) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  changed_ = false;
}

void Terminal::discard_pending_input() {
  if (stdin_is_terminal()) tcflush(STDIN_FILENO, TCIFLUSH);
}

void Terminal::wake_input_wait() {
  const int fd = wake_write_fd_.load();
  if (fd < 0) return;
  // A handler may interrupt code that is about to look at errno, so the write must leave it
  // unchanged.
  const int saved_errno = errno;
  const char byte = 1;
  // A full pipe already wakes the reader, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  errno = saved_errno;
}

void Terminal::drain_wake_pipe() {
  if (wake_read_fd_ < 0) return;
  char bytes[64];
  while (read(wake_read_fd_, bytes, sizeof bytes) > 0) {
  }
}

int Terminal::wait_input_byte(int timeout_ms) {
  for (;;) {
    check_break();
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    const int ready = poll(fds, wake_read_fd_ >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return input_ended;
    }
    if (ready == 0) return input_timed_out;
    if (wake_read_fd_ >= 0 && (fds[1].revents & POLLIN)) {
      // A byte left in the pipe would make every later poll return at once.
      drain_wake_pipe();
      continue;
    }
    unsigned char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return input_ended;
  }
}
