#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/console/signals.h"
#include "platform/exit/exit.h"
#include "platform/files/files.h"
#include "platform/machine/backend.h"
#include "platform/machine/key_script.h"
#include "platform/machine/machine.h"
#include "platform/machine/option_parser.h"
#include "platform/machine/options.h"
#include "platform/machine/show_controls.h"

namespace {

// A standard stream that the caller closed is opened on /dev/null; otherwise
// the next file opened takes its number, and the key read would wait on the
// signal wake-up pipe for ever, or console text would go into a recording.
void open_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

int run_machine(int argc, char** argv, void (*demo_main)(), void (*prepare)(), void (*reset_show)()) {
  open_closed_standard_streams();
  std::setlocale(LC_ALL, "");
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Host host = backend_host();
  CommandLine command_line = parse_command_line(arguments, host);
  switch (command_line.action) {
    case CommandLine::Action::help:
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    case CommandLine::Action::version:
      std::printf("%s\n", version_text().c_str());
      return 0;
    case CommandLine::Action::usage_error:
      std::fprintf(stderr, "demo: %s\n%s", command_line.error.c_str(), usage_text().c_str());
      return 2;
    case CommandLine::Action::run:
      break;
  }
  options() = std::move(command_line.options);
  // The tests' keys for a run in virtual time.
  std::vector<ScriptedKey> keys;
  if (const char* script = std::getenv("DEMO_TEST_KEYS")) {
    std::string error;
    auto parsed = parse_key_script(script, error);
    if (!parsed) {
      std::fprintf(stderr, "demo: DEMO_TEST_KEYS: %s\n", error.c_str());
      return 2;
    }
    keys = std::move(*parsed);
  }
  const Options& o = options();
  if ((o.record_dir || o.video_file) &&
      std::any_of(keys.begin(), keys.end(), [](const ScriptedKey& key) { return is_seek(key.control); })) {
    std::fprintf(stderr,
                 "demo: DEMO_TEST_KEYS: a seek cannot be recorded into --record's audio.wav or a video; "
                 "--record-index records one\n");
    return 2;
  }
  set_data_directory(options().data_dir);
  Machine machine(options(), std::move(keys));
  // The endings reach the console and the devices before a break can come.
  install_break_signals();
  // The window is made while the dialogue waits for its keys, not after them.
  machine.vga().prepare_display();
  if (prepare != nullptr) machine.keyboard().set_wait_work(prepare);
  // A seek unwinds the show to here, and it runs again from its first step.
  for (;;) {
    try {
      demo_main();
      break;
    } catch (const ShowRestart&) {
      machine.restart_show(reset_show);
    } catch (const std::bad_alloc&) {
      runtime_error_stop(203, "allocation");
    }
  }
  exit_program(0);
}
