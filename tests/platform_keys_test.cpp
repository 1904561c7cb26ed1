/*
 * Checks how key bytes become PC keys, from plain strings up to a real terminal. The table tests
 * call the decoder directly. The piped tests put a pipe in place of descriptor 0, so the test
 * controls both the bytes and the end of input. The pseudo-terminal tests fork a child that reads
 * keys while the parent types them and collects the output. Where a child is involved the parent
 * must first learn that it is ready, from a byte on a pipe or from the terminal's mode, before it
 * signals or types.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/key_decoder.h"
#include "platform/console/keyboard.h"
#include "platform/console/signals.h"
#include "platform/exit/exit.h"
#include "platform/machine/machine.h"
#include "tests/headless_devices.h"

namespace {

struct SequenceCase {
  std::string bytes;
  // Empty when the bytes stand for no PC key.
  std::optional<uint8_t> scan_code;
};

// The number before a final letter counts: "\x1b[1A" is still 0x48, but "\x1b[2A" is no key. An
// empty first number passes, as in "\x1b[;5A", while an empty second one, "\x1b[1;A", does not.
const SequenceCase sequence_cases[] = {
    {"\x1b[A", 0x48},
    {"\x1b[B", 0x50},
    {"\x1b[C", 0x4d},
    {"\x1b[D", 0x4b},
    {"\x1bOA", 0x48},
    {"\x1bOD", 0x4b},
    {"\x1b[H", 0x47},
    {"\x1b[F", 0x4f},
    {"\x1bOH", 0x47},
    {"\x1bOF", 0x4f},
    {"\x1b[1~", 0x47},
    {"\x1b[4~", 0x4f},
    {"\x1b[7~", 0x47},
    {"\x1b[8~", 0x4f},
    {"\x1b[2~", 0x52},
    {"\x1b[3~", 0x53},
    {"\x1b[5~", 0x49},
    {"\x1b[6~", 0x51},
    {"\x1bOP", 0x3b},
    {"\x1bOQ", 0x3c},
    {"\x1bOR", 0x3d},
    {"\x1bOS", 0x3e},
    {"\x1b[11~", 0x3b},
    {"\x1b[14~", 0x3e},
    {"\x1b[15~", 0x3f},
    {"\x1b[17~", 0x40},
    {"\x1b[18~", 0x41},
    {"\x1b[19~", 0x42},
    {"\x1b[20~", 0x43},
    {"\x1b[21~", 0x44},
    {"\x1b[23~", 0x85},
    {"\x1b[24~", 0x86},
    {"\x1b[[A", 0x3b},
    {"\x1b[[E", 0x3f},
    {"\x1b[E", 0x4c},
    // Modifiers are ignored.
    {"\x1b[1;5A", 0x48},
    {"\x1b[15;2~", 0x3f},
    {"\x1b[1;2P", 0x3b},
    // Sequences of no PC key.
    {"\x1b[16~", {}},
    {"\x1b[22~", {}},
    {"\x1b[99~", {}},
    {"\x1b[Z", {}},
    {"\x1bOZ", {}},
    {"\x1b[[F", {}},
    {"\x1b[2A", {}},
    {"\x1b[1A", 0x48},
    {"\x1b[1;A", {}},
    {"\x1b[;5A", 0x48},
    {"\x1b[1;x5A", {}},
    {"\x1b[~", {}},
    {"\x1b[", {}},
    {"\x1b", {}},
    {"x[A", {}},
    {"\x1b[123456789012345", {}},
    {"\x1b[99999999999~", {}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SequenceCase. It prints the escape byte in readable form.
void PrintTo(const SequenceCase& c, std::ostream* out) { *out << testing::PrintToString(c.bytes); }

class EscapeSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(EscapeSequence, GivesItsScanCode) {
  const SequenceCase& c = GetParam();
  EXPECT_EQ(escape_scan_code(c.bytes), c.scan_code);
}

INSTANTIATE_TEST_SUITE_P(Table, EscapeSequence, testing::ValuesIn(sequence_cases));

TEST(EscapeSequenceComplete, EndsAtTheFinalByteOrTheLengthLimit) {
  EXPECT_FALSE(escape_sequence_complete("\x1b"));
  EXPECT_FALSE(escape_sequence_complete("\x1b["));
  EXPECT_FALSE(escape_sequence_complete("\x1b[1"));
  EXPECT_FALSE(escape_sequence_complete("\x1b[15;"));
  EXPECT_FALSE(escape_sequence_complete("\x1bO"));
  // A second '[' is not a final byte here: one more letter must follow, as in "\x1b[[A".
  EXPECT_FALSE(escape_sequence_complete("\x1b[["));
  EXPECT_TRUE(escape_sequence_complete("\x1b[15~"));
  EXPECT_TRUE(escape_sequence_complete("\x1bOP"));
  EXPECT_TRUE(escape_sequence_complete("\x1b[[A"));
  EXPECT_TRUE(escape_sequence_complete("\x1b[1;5A"));
  // Two bytes and 14 digits make 16 without a final byte, and that already counts as complete, so
  // a reader cannot go on collecting forever.
  EXPECT_TRUE(escape_sequence_complete("\x1b[" + std::string(14, '1')));
}

// Standard input replaced by a pipe for one test.
class PipedStdin : public testing::Test {
 protected:
  // Pending keys are discarded before the pipe is in place, so nothing a test feeds can be lost.
  // The duplicate of descriptor 0 keeps the real standard input open for TearDown.
  void SetUp() override {
    machine_.emplace(headless_options());
    discard_pending_keys();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    saved_stdin_ = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    writer_ = fds[1];
  }
  // Runs after end_input too, hence the check on the writer. dup2 restores descriptor 0 even if
  // the test has closed it.
  void TearDown() override {
    if (writer_ >= 0) close(writer_);
    dup2(saved_stdin_, STDIN_FILENO);
    close(saved_stdin_);
    machine_.reset();
  }
  void feed(const std::string& bytes) {
    ASSERT_EQ(write(writer_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // With the write end closed, a read gives 0 once the buffered bytes are used up. The -1 keeps
  // TearDown from closing the descriptor twice.
  void end_input() {
    close(writer_);
    writer_ = -1;
  }
  int writer_ = -1;
  int saved_stdin_ = -1;
  std::optional<Machine> machine_;
};

TEST_F(PipedStdin, GivesEveryByteAsItCameThenTheEndOfInputKey) {
  // The explicit length of 5 keeps the final zero byte, which would otherwise end the string.
  // Seven reads follow, so the last two show that the end-of-input key repeats.
  feed(std::string("5\x1b[A\0", 5));
  end_input();
  std::vector<uint8_t> keys;
  for (int i = 0; i < 7; ++i) keys.push_back(read_key());
  EXPECT_EQ(keys, (std::vector<uint8_t>{'5', 0x1b, '[', 'A', 0, end_of_input_key, end_of_input_key}));
}

TEST_F(PipedStdin, WaitWorkIsDoneOnceBeforeTheFirstKeyIsWaitedFor) {
  std::vector<std::string> events;
  machine_->keyboard().set_wait_work([&] { events.push_back("work"); });
  feed("12");
  for (int i = 0; i < 2; ++i) events.push_back(std::string(1, static_cast<char>(read_key())));
  EXPECT_EQ(events, (std::vector<std::string>{"work", "1", "2"}));
}

TEST_F(PipedStdin, EndOfInputKeyIsNoMenuKey) {
  EXPECT_TRUE(end_of_input_key < '1' || end_of_input_key > '6');
  end_input();
  EXPECT_EQ(read_key(), end_of_input_key);
}

TEST_F(PipedStdin, ClosedStdinIsTheEndOfInput) {
  // Reading a closed descriptor fails instead of returning 0, so this takes another path than an
  // ended pipe.
  close(STDIN_FILENO);
  EXPECT_EQ(read_key(), end_of_input_key);
}

TEST_F(PipedStdin, SigtermWhileWaitingIsTheBreakEnding) {
  // The child waits on an empty pipe whose writer stays open; the parent sends
  // SIGTERM once the child's handlers are in place.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    install_break_signals();
    const char byte = 'r';
    // Exit codes 90 and 91 tell a failed handshake and a returning read_key from the expected 255.
    if (write(ready[1], &byte, 1) != 1) _exit(90);
    read_key();
    _exit(91);
  }
  // The parent's copy of the write end must go, or the read loop below would never see the end of
  // the output.
  close(output[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::string printed;
  char buffer[64];
  for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, size_t(got));
  close(ready[0]);
  close(ready[1]);
  close(output[0]);
  // A child killed by the signal itself would not count as exited, so this shows that the handler
  // ran.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(printed, "^C\n");
}

// A child process on a pseudo-terminal: it reads keys, the parent types them.
class PseudoTerminal : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }

  // Runs body in a child whose controlling terminal is the pseudo-terminal.
  void start_child(void (*body)()) {
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      // Only a session leader without a controlling terminal can take one, so setsid must come
      // before TIOCSCTTY.
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, STDIN_FILENO);
      dup2(slave_, STDOUT_FILENO);
      close(master_);
      start_child_machine();
      install_break_signals();
      body();
      _exit(0);
    }
  }

  // Waits until the child has put the terminal into one-key mode.
  void await_key_mode() {
    // Polls through the parent's own slave descriptor, for 10000 rounds of at least 1 ms, about
    // ten seconds, before giving up. Bytes typed while ICANON is still set would be held back
    // until a newline.
    for (int i = 0; i < 10000; ++i) {
      termios mode{};
      tcgetattr(slave_, &mode);
      if ((mode.c_lflag & ICANON) == 0) return;
      usleep(1000);
    }
    FAIL() << "the child never entered one-key mode";
  }

  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  // Reads what the child writes until text has appeared (the child has then
  // handled the keys typed so far).
  void await_output(const std::string& text) {
    // At most 100 polls of 100 ms each. The output adds up over calls, so text that has already
    // appeared is found at once, without waiting.
    for (int i = 0; i < 100 && printed_.find(text) == std::string::npos; ++i) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got > 0) printed_.append(buffer, size_t(got));
    }
    ASSERT_NE(printed_.find(text), std::string::npos) << printed_;
  }

  // Reaps the child, so call it once per child. -1 cannot be an exit code and means that the child
  // did not exit by itself.
  int exit_code() {
    int status = 0;
    waitpid(child_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Works after the child has gone because the parent still holds the slave open.
  void expect_mode_restored() {
    termios now{};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_lflag, original_.c_lflag);
    EXPECT_EQ(now.c_cc[VMIN], original_.c_cc[VMIN]);
    EXPECT_EQ(now.c_cc[VTIME], original_.c_cc[VTIME]);
  }

  std::string printed_;
  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  termios original_{};
};

void print_five_keys() {
  // The space after each number marks its end, so a wait for "120 " cannot be met by half a
  // number.
  for (int i = 0; i < 5; ++i) console_write(std::to_string(read_key()) + " ");
}

TEST_F(PseudoTerminal, KeysArriveWithoutEchoAndTheModeIsRestored) {
  start_child(print_five_keys);
  await_key_mode();
  type("x");
  await_output("120 ");
  await_key_mode();
  // One arrow key fills two of the five reads: 0, then 0x48, which is 72.
  type("\x1b[A");
  // The scan code follows the zero without another key press.
  await_output("0 72 ");
  await_key_mode();
  type("\x1b");
  await_output("27 ");
  await_key_mode();
  type("q");
  await_output("113 ");
  EXPECT_EQ(exit_code(), 0);
  EXPECT_EQ(printed_, "120 0 72 27 113 ");
  expect_mode_restored();
}

void wait_for_one_key() {
  read_key();
  // Reached only if read_key returns, so an exit code of 255 must come from the break.
  _exit(1);
}

TEST_F(PseudoTerminal, CtrlCWhileWaitingIsTheBreakEndingAndRestoresTheMode) {
  start_child(wait_for_one_key);
  await_key_mode();
  type("\x03");
  // The terminal turns the newline into "\r\n"; through the pipe above it stays "\n".
  await_output("^C\r\n");
  EXPECT_EQ(exit_code(), 255);
  EXPECT_EQ(printed_, "^C\r\n");
  expect_mode_restored();
}

}  // namespace
