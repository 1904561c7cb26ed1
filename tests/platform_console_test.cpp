/*
 * Checks the text the console writes and the ways a program can end. Transcoding cases call the
 * converter directly, and the locale tests run a body with standard output redirected to a
 * temporary file in this same process. Endings finish the process, so each runs in a forked child,
 * whose exit code and two output streams the parent compares with a table row. Both kinds of
 * capture depend on flushing stdio before descriptors are switched or the process is forked.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/cp437.h"
#include "platform/exit/exit.h"
#include "platform/machine/machine.h"
#include "platform/machine/option_parser.h"
#include "tests/headless_devices.h"

namespace {

struct TranscodeCase {
  const char* name;
  std::string cp437;
  std::string utf8;
};

void PrintTo(const TranscodeCase& c, std::ostream* os) { *os << c.name; }

// In "Bl\x91ster" the s ends the hex escape, as it is no hex digit. The control characters need an
// explicit length of 4, since a string made from the bare literal would stop at its leading NUL.
const TranscodeCase transcode_cases[] = {
    {"TheMenusAe", "   2. Sound Bl\x91ster 1.0", "   2. Sound Bl\u00e6ster 1.0"},
    {"SingleLines", "\xc4\xb3\xda\xbf\xc0\xd9\xc5", "\u2500\u2502\u250c\u2510\u2514\u2518\u253c"},
    {"DoubleLines", "\xcd\xba\xc9\xbb\xc8\xbc", "\u2550\u2551\u2554\u2557\u255a\u255d"},
    {"Shades", "\xb0\xb1\xb2\xdb", "\u2591\u2592\u2593\u2588"},
    {"LettersAndSymbols", "\x80\x9b\xe1\xfe", "\u00c7\u00a2\u00df\u25a0"},
    {"PlainText", "plain text\n", "plain text\n"},
    {"ControlCharacters", std::string("\0\t\r\n", 4), std::string("\0\t\r\n", 4)},
    {"Nothing", "", ""},
};

class Cp437ToUtf8 : public testing::TestWithParam<TranscodeCase> {};

TEST_P(Cp437ToUtf8, GivesTheSameCharacters) { EXPECT_EQ(cp437_to_utf8(GetParam().cp437), GetParam().utf8); }

INSTANTIATE_TEST_SUITE_P(Table, Cp437ToUtf8, testing::ValuesIn(transcode_cases),
                         [](const testing::TestParamInfo<TranscodeCase>& info) {
                           return std::string(info.param.name);
                         });

// Runs body with standard output going to a file and returns what it wrote.
std::string captured_stdout(void (*body)()) {
  // Declared first, the machine outlives the redirection: it is destroyed on return, after
  // standard output is back in place.
  const Machine machine(headless_options());
  // Text buffered earlier must leave now, or it would land in the capture file.
  std::fflush(stdout);
  std::FILE* capture = std::tmpfile();
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(capture), STDOUT_FILENO);
  body();
  // The body's text may still sit in the stdio buffer; flushed after the next dup2, it would go to
  // the real standard output instead.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  // The duplicated descriptor shares its file offset with the capture, which therefore stands at
  // the end of what was written.
  std::rewind(capture);
  std::string text;
  // The character is held as an int so that a byte 0xFF stays distinct from EOF.
  for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(capture);
  return text;
}

void write_menu_line() {
  console_write("   5. Sound Bl\x91ster 16");
  console_end_line();
}

TEST(ConsoleWrite, WritesRawBytesOutsideAUtf8Locale) {
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(captured_stdout(write_menu_line), "   5. Sound Bl\x91ster 16\n");
}

TEST(ConsoleWrite, TranscodesInAUtf8Locale) {
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  const std::string written = captured_stdout(write_menu_line);
  // The locale belongs to the whole process, so it goes back to "C" for the tests that follow.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(written, "   5. Sound Bl\u00e6ster 16\n");
}

struct ChildResult {
  // Stays -1 when the child is killed by a signal instead of exiting, a value that matches no row
  // of the table.
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string read_all(int fd) {
  std::string text;
  char buffer[512];
  // Reads until end of file or an error; a short read just leads to another round.
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
  return text;
}

// The endings end the process, so each runs in a child; standard output and
// standard error come back separately.
ChildResult run_child(void (*body)()) {
  // Unflushed text would be copied into the child by fork and could come out a second time, in the
  // child's capture.
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const pid_t child = fork();
  if (child == 0) {
    dup2(fileno(out), STDOUT_FILENO);
    dup2(fileno(err), STDERR_FILENO);
    start_child_machine();
    body();
    // Reached only when the body returns. No row expects 99, so every body has to end the process
    // itself.
    _exit(99);
  }
  int status = 0;
  // Waiting for the child's end means that its output is complete before it is read.
  waitpid(child, &status, 0);
  ChildResult result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  // Parent and child share the file offsets, which the child's writes have moved to the end.
  lseek(fileno(out), 0, SEEK_SET);
  lseek(fileno(err), 0, SEEK_SET);
  result.out = read_all(fileno(out));
  result.err = read_all(fileno(err));
  std::fclose(out);
  std::fclose(err);
  return result;
}

// Each child counts in its own copy of memory and starts from 0, so "routine 1" in the output
// shows that the exit routine ran, and ran once.
int routine_runs = 0;
void routine_that_counts() {
  ++routine_runs;
  console_write("routine " + std::to_string(routine_runs));
  console_end_line();
}

int run_machine_with(std::initializer_list<const char*> arguments, void (*demo_main)()) {
  std::vector<char*> argv{const_cast<char*>("demo")};
  for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
  // The array ends in a null pointer as main's does, and the count passed on leaves it out: for
  // {"--headless"} the vector holds 3 entries and the count is 2.
  argv.push_back(nullptr);
  return run_machine(int(argv.size()) - 1, argv.data(), demo_main);
}

// What main does with run_machine's result: the standard streams are flushed
// as the process ends.
[[noreturn]] void end_as_main(int code) {
  // _exit does not flush stdio buffers, so without these two calls the usage or version text could
  // be lost.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

struct EndingCase {
  const char* name;
  void (*body)();
  int exit_code;
  std::string out;
  std::string err;
};

const EndingCase ending_cases[] = {
    {"RuntimeErrorStop",
     [] {
       // The routine's line is expected before the error message, and both on standard output.
       set_exit_routine(routine_that_counts);
       runtime_error_stop(100, "load_pcx(tunna.pcx)");
     },
     100, "routine 1\nRuntime error 100 at load_pcx(tunna.pcx).\n", ""},
    {"RuntimeErrorThreeDigits", [] { runtime_error_stop(2, "load_music(demo.gdm)"); }, 2,
     "Runtime error 002 at load_music(demo.gdm).\n", ""},
    {"ExitProgram",
     [] {
       set_exit_routine(routine_that_counts);
       exit_program(7);
     },
     7, "routine 1\n", ""},
    {"RoutineEndingTheProgramItself",
     [] {
       // The routine ends the program from inside the ending: its code 3 replaces the 0 given
       // below, and it is not entered again.
       set_exit_routine([] {
         routine_that_counts();
         exit_program(3);
       });
       exit_program(0);
     },
     3, "routine 1\n", ""},
    {"SetRoutineReplacesTheSlot",
     [] {
       set_exit_routine([] { console_write("first"); });
       set_exit_routine([] { console_write("second"); });
       exit_program(0);
     },
     0, "second", ""},
    {"Break",
     [] {
       // A break still runs the exit routine, after "^C" is written.
       set_exit_routine(routine_that_counts);
       break_program();
     },
     255, "^C\nroutine 1\n", ""},
    {"BreakRequestedActsAtTheNextConsoleWrite",
     [] {
       console_write("before ");
       // The request alone does not end anything; the next console write does, before it puts out
       // its own text.
       request_break();
       console_write("never");
       exit_program(0);
     },
     255, "before ^C\n", ""},
    {"CheckBreakWithoutARequestReturns",
     [] {
       check_break();
       console_write("went on");
       exit_program(0);
     },
     0, "went on", ""},
    {"BreakDuringAnEndingChangesNothing",
     [] {
       set_exit_routine([] {
         // A request made while the program is already ending neither cuts off the text that
         // follows nor turns the code into 255.
         request_break();
         console_write("released");
       });
       exit_program(0);
     },
     0, "released", ""},
    {"MachineRunsTheDemoAndEndsWithZero",
     [] {
       // This main simply returns. run_machine then has to run the exit routine and end the
       // process with 0, or the child would reach its 99.
       run_machine_with({"--headless"}, [] {
         set_exit_routine(routine_that_counts);
         console_write("show");
         console_end_line();
       });
     },
     0, "show\nroutine 1\n", ""},
    {"MachineHeapShortageIsRuntimeError203",
     [] {
       run_machine_with({"--headless"}, [] {
         set_exit_routine(routine_that_counts);
         // An allocation failure that escapes the demo's main is turned into an ending with code
         // 203, after the exit routine.
         throw std::bad_alloc();
       });
     },
     203, "routine 1\nRuntime error 203 at allocation.\n", ""},
    {"MachineHelp",
     [] {
       // Here run_machine returns its code instead of ending the process. The main passed in must
       // not be called: "show" is missing from the expected output.
       end_as_main(run_machine_with({"-S", "--help"}, [] { console_write("show"); }));
     },
     0, usage_text(), ""},
    {"MachineVersion", [] { end_as_main(run_machine_with({"--version"}, [] { console_write("show"); })); }, 0,
     version_text() + "\n", ""},
    {"MachineUsageError", [] { end_as_main(run_machine_with({"--colour"}, [] { console_write("show"); })); },
     2, "", "demo: unknown option --colour\n" + usage_text()},
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class Ending : public testing::TestWithParam<EndingCase> {};

TEST_P(Ending, GivesItsExitCodeAndOutput) {
  const EndingCase& c = GetParam();
  const ChildResult result = run_child(c.body);
  // The child's standard error is added to a failure, as it may tell why the code differs.
  EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, Ending, testing::ValuesIn(ending_cases),
                         [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

}  // namespace
