#pragma once

#include <string>
#include <vector>

#include "platform/machine/options.h"

// What the command line asks for.
struct CommandLine {
  enum class Action { run, help, version, usage_error };
  Action action = Action::run;
  Options options;
  std::string error;  // for usage_error: one line naming the option
};

// Where the program shows its picture: a window of its own, or the page's
// canvas, which the browser scales and presents.
enum class Host { window, page };

// Parses the arguments after the program name. "--opt value" and "--opt=value"
// are alike; each option is given at most once; --help and --version take
// effect where they stand; every argument that is not a "--" option or its
// value is the demo's own. The window's own options are a usage error where
// the host has no window.
CommandLine parse_command_line(const std::vector<std::string>& arguments, Host host = Host::window);

// The usage, made from the same table of options as the parser: every option,
// its default, the keys and the exit codes.
std::string usage_text();

// "demo " and the version.
std::string version_text();
