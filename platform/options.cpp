/*
 * Turns the argument list into a CommandLine holding an action, the options and, on failure, a
 * message. Parsing is one pass from left to right that stops at the first error, or at a help or
 * version request. It fills the options inside its result and leaves the shared object behind
 * options() alone, which first_argument() reads.
 */
#include "platform/options.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "platform/option_parser.h"

namespace {

constexpr int fps_limit = 1000;
constexpr int scale_limit = 16;

// A decimal number from low to high, digits only.
std::optional<int> parse_number(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The conversion itself accepts a minus sign, so "-0" would pass as 0 without the test of the
  // first character. The end pointer catches trailing text: "35x" converts to 35 but stops one
  // character short. A number too large for int comes back as an error.
  if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// The result carries default options: whatever was parsed before the error is dropped.
CommandLine usage_error(std::string message) {
  CommandLine result;
  result.action = CommandLine::Action::usage_error;
  result.error = std::move(message);
  return result;
}

}  // namespace

Options& options() {
  // Built on the first call and shared by every caller; the reference is mutable, so a change is
  // seen everywhere.
  static Options current;
  return current;
}

std::string first_argument() {
  const auto& arguments = options().demo_args;
  return arguments.empty() ? std::string() : arguments.front();
}

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine result;
  Options& parsed = result.options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // A single dash is not enough to make an option: "-s" goes to the demo's arguments, in the
    // order given.
    if (!argument.starts_with("--")) {
      parsed.demo_args.emplace_back(argument);
      continue;
    }
    // Only the first "=" splits, so "--data=a=b" gives the value "a=b". Without one, the npos
    // length makes the name the whole argument.
    const size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    // Stays unset without "=", which keeps "--data" (no value) apart from "--data=" (an empty
    // one).
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = argument.substr(equals + 1);

    // Returns false, leaving the target as it was, when a value was attached: even "--headless="
    // is refused.
    const auto flag = [&](bool& target) {
      if (attached) return false;
      target = true;
      return true;
    };
    // The value after "=" or the next argument; a next argument that is itself
    // a "--" option means the value was left out.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (attached) return attached;
      if (i + 1 < arguments.size() && !std::string_view(arguments[i + 1]).starts_with("--")) {
        // Moves the loop's own index, so the value is not read again as a demo argument. Call this
        // at most once per option, or a second argument is swallowed.
        return std::string_view(arguments[++i]);
      }
      return std::nullopt;
    };
    const std::string option(name);

    if (name == "--help" || name == "--version") {
      if (attached) return usage_error(option + " takes no value");
      result.action = name == "--help" ? CommandLine::Action::help : CommandLine::Action::version;
      // Leaves at once: later arguments are not looked at, and the check after the loop is
      // skipped.
      return result;
    }
    if (name == "--headless" || name == "--fullscreen") {
      if (!flag(name == "--headless" ? parsed.headless : parsed.fullscreen)) {
        return usage_error(option + " takes no value");
      }
      continue;
    }
    if (name == "--data" || name == "--record") {
      const auto directory = value();
      if (!directory) return usage_error(option + " needs a directory");
      // An empty name can come from "--data=" or from an empty next argument.
      if (directory->empty()) return usage_error(option + " needs a directory, not an empty name");
      if (name == "--data") {
        parsed.data_dir = std::string(*directory);
      } else {
        parsed.record_dir = std::string(*directory);
      }
      continue;
    }
    if (name == "--fps" || name == "--scale") {
      const bool fps = name == "--fps";
      // Zero is allowed for --fps, where it means no pacing, but a scale starts at 1.
      const int low = fps ? 0 : 1;
      const int high = fps ? fps_limit : scale_limit;
      const std::string range = std::to_string(low) + " to " + std::to_string(high);
      const auto text = value();
      if (!text) return usage_error(option + " needs a number from " + range);
      const auto number = parse_number(*text, low, high);
      if (!number) {
        return usage_error(option + " takes a number from " + range + ", not \"" + std::string(*text) + "\"");
      }
      (fps ? parsed.fps : parsed.scale) = *number;
      continue;
    }
    return usage_error("unknown option " + option);
  }
  // Checked after the loop because the options may come in either order: "--fps 0 --headless" and
  // "--headless --fps 0" both end here.
  if (parsed.fps == 0 && parsed.virtual_time()) {
    return usage_error(
        "--fps 0 needs real time: with no pacing, the virtual time of --headless and --record would never "
        "move");
  }
  return result;
}

std::string usage_text() {
  return "usage: demo [-s|-S] [--data DIR] [--headless] [--record DIR] [--fps N] [--fullscreen] [--scale N]\n"
         "            [--help] [--version]\n"
         "  -s, -S        also ask for the sound card's base I/O address, IRQ and DMA channel\n"
         "  --data DIR    the data directory (default: \"data\" beside the demo binary)\n"
         "  --headless    no window and no audio device; virtual time, as fast as the CPU allows\n"
         "                (default: a window and real time)\n"
         "  --record DIR  writes DIR/frames/NNNNNN.png, DIR/frames.csv and DIR/audio.wav, in virtual time\n"
         "                (default: no recording)\n"
         "  --fps N       the frames a second the machine draws, 0 to 1000; 0 for no pacing, real time\n"
         "                only (default 35)\n"
         "  --fullscreen  the window fills the screen (default: a window)\n"
         "  --scale N     the window is N times 320 x 200, 1 to 16 (default 3)\n"
         "  --help        shows this text\n"
         "  --version     shows the version\n"
         "Options and their values take the forms \"--opt value\" and \"--opt=value\".\n"
         "Exit codes: 0 normal end, also after a fatal-error message; 1 platform failure (such as no\n"
         "display); 2 usage error; 255 break (Ctrl-C, SIGTERM, Esc, window closed); NNN run-time error "
         "NNN.\n";
}

std::string version_text() { return std::string("demo ") + DEMO_VERSION; }
