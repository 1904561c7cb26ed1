#include "platform/machine/options.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "platform/machine/option_parser.h"

namespace {

constexpr int fps_limit = 1000;
constexpr int scale_limit = 16;
constexpr int scene_count = 7;
constexpr int video_fps_limit = 1000;
constexpr int record_threads_limit = 256;

// A decimal number from low to high, digits only.
std::optional<int> parse_number(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A decimal rate from 0 to video_fps_limit, such as 29.97: digits with at most
// one point. Read as its digits over a power of ten: one division, correctly
// rounded, without a floating-point from_chars (which not every library has).
std::optional<double> parse_rate(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  constexpr int max_digits = 15;  // exact in a double
  uint64_t digits = 0;
  int count = 0;
  int decimals = 0;
  bool point = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    if (count == 0 && c == '0' && !point) continue;  // leading zeros
    if (++count > max_digits) return std::nullopt;
    digits = digits * 10 + static_cast<uint64_t>(c - '0');
    if (point) ++decimals;
  }
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const double value = static_cast<double>(digits) / scale;
  if (value > video_fps_limit) return std::nullopt;
  return value;
}

// --video-size's names for the sizes to pick from.
struct VideoSizeName {
  std::string_view name;
  VideoSize size;
};
constexpr VideoSizeName video_size_names[] = {
    {"960p", {1280, 960}},
    {"1080p", {1440, 1080}},
    {"4k", {2880, 2160}},
};

// A name above or WIDTHxHEIGHT, even, within video_settings.h's limits.
std::optional<VideoSize> parse_video_size(std::string_view text) {
  for (const VideoSizeName& named : video_size_names) {
    if (text == named.name) return named.size;
  }
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = parse_number(text.substr(0, x), video_min_width, video_max_width);
  const auto height = parse_number(text.substr(x + 1), video_min_height, video_max_height);
  if (!width || !height || *width % 2 != 0 || *height % 2 != 0) return std::nullopt;
  return VideoSize{*width, *height};
}

bool* flag_target(Options& options, std::string_view name) {
  if (name == "--headless") return &options.headless;
  if (name == "--fullscreen") return &options.fullscreen;
  if (name == "--square-pixels") return &options.square_pixels;
  if (name == "--integer-scale") return &options.integer_scale;
  if (name == "--crt") return &options.crt;
  return nullptr;
}

struct NumberOption {
  std::string_view name;
  int low;
  int high;
  int Options::*field;
};

constexpr NumberOption number_options[] = {
    {"--fps", 0, fps_limit, &Options::fps},
    {"--scale", 1, scale_limit, &Options::scale},
    {"--from-scene", 1, scene_count, &Options::from_scene},
    {"--record-threads", 1, record_threads_limit, &Options::record_threads},
};

const NumberOption* number_option_named(std::string_view name) {
  for (const NumberOption& option : number_options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

CommandLine usage_error(std::string message) {
  CommandLine result;
  result.action = CommandLine::Action::usage_error;
  result.error = std::move(message);
  return result;
}

}  // namespace

Options& options() {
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
    if (!argument.starts_with("--")) {
      parsed.demo_args.emplace_back(argument);
      continue;
    }
    const size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = argument.substr(equals + 1);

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
        return std::string_view(arguments[++i]);
      }
      return std::nullopt;
    };
    const std::string option(name);

    if (name == "--help" || name == "--version") {
      if (attached) return usage_error(option + " takes no value");
      result.action = name == "--help" ? CommandLine::Action::help : CommandLine::Action::version;
      return result;
    }
    if (bool* target = flag_target(parsed, name)) {
      if (!flag(*target)) return usage_error(option + " takes no value");
      continue;
    }
    if (name == "--data" || name == "--record" || name == "--record-index" || name == "--shots" ||
        name == "--video" || name == "--sync-log") {
      const bool video = name == "--video" || name == "--sync-log";
      const std::string what = video ? " needs a file" : " needs a directory";
      const auto path = value();
      if (!path) return usage_error(option + what);
      if (path->empty()) return usage_error(option + what + ", not an empty name");
      if (name == "--data") {
        parsed.data_dir = std::string(*path);
      } else if (name == "--record") {
        parsed.record_dir = std::string(*path);
      } else if (name == "--record-index") {
        parsed.record_index_dir = std::string(*path);
      } else if (name == "--shots") {
        parsed.shots_dir = std::string(*path);
      } else if (name == "--sync-log") {
        parsed.sync_log = std::string(*path);
      } else {
        parsed.video_file = std::string(*path);
      }
      continue;
    }
    if (const NumberOption* number_option = number_option_named(name)) {
      const std::string range =
          std::to_string(number_option->low) + " to " + std::to_string(number_option->high);
      const auto text = value();
      if (!text) return usage_error(option + " needs a number from " + range);
      const auto number = parse_number(*text, number_option->low, number_option->high);
      if (!number) {
        return usage_error(option + " takes a number from " + range + ", not \"" + std::string(*text) + "\"");
      }
      parsed.*(number_option->field) = *number;
      continue;
    }
    if (name == "--present") {
      const auto text = value();
      if (!text) return usage_error(option + " needs auto, vsync or surface");
      if (*text == "auto") {
        parsed.present = Presentation::automatic;
      } else if (*text == "vsync") {
        parsed.present = Presentation::vsync;
      } else if (*text == "surface") {
        parsed.present = Presentation::surface;
      } else {
        return usage_error(option + " takes auto, vsync or surface, not \"" + std::string(*text) + "\"");
      }
      continue;
    }
    if (name == "--video-fps") {
      const auto text = value();
      if (!text) return usage_error(option + " needs a number from 0 to " + std::to_string(video_fps_limit));
      const auto rate = parse_rate(*text);
      if (!rate) {
        return usage_error(option + " takes a number from 0 to " + std::to_string(video_fps_limit) +
                           ", not \"" + std::string(*text) + "\"");
      }
      parsed.video_fps = *rate;
      continue;
    }
    if (name == "--video-size") {
      const std::string choices = " 960p, 1080p, 4k or WIDTHxHEIGHT (even, " +
                                  std::to_string(video_min_width) + "x" + std::to_string(video_min_height) +
                                  " to " + std::to_string(video_max_width) + "x" +
                                  std::to_string(video_max_height) + ")";
      const auto text = value();
      if (!text) return usage_error(option + " needs" + choices);
      const auto size = parse_video_size(*text);
      if (!size) return usage_error(option + " takes" + choices + ", not \"" + std::string(*text) + "\"");
      parsed.video_size = *size;
      continue;
    }
    if (name == "--video-codec") {
      const auto text = value();
      if (text == "h264") {
        parsed.video_codec = VideoCodec::h264;
      } else if (text == "h264-lossless") {
        parsed.video_codec = VideoCodec::h264_lossless;
      } else if (text == "ffv1") {
        parsed.video_codec = VideoCodec::ffv1;
      } else if (!text) {
        return usage_error(option + " needs h264, h264-lossless or ffv1");
      } else {
        return usage_error(option + " takes h264, h264-lossless or ffv1, not \"" + std::string(*text) + "\"");
      }
      continue;
    }
    return usage_error("unknown option " + option);
  }
  if (parsed.record_dir && parsed.record_index_dir) {
    return usage_error("--record and --record-index make one recording: choose one");
  }
  if (parsed.fps == 0 && (parsed.virtual_time() || parsed.from_scene > 0)) {
    return usage_error(
        "--fps 0 needs real time: with no pacing, the virtual time of --headless, --record, --video and "
        "--from-scene's silent start would never move");
  }
  return result;
}

std::string usage_text() {
  return "usage: demo [-s|-S] [--data DIR] [--headless] [--record DIR] [--record-threads N]\n"
         "            [--record-index DIR]\n"
         "            [--video FILE] [--video-fps N] [--video-size SIZE] [--video-codec NAME]\n"
         "            [--fps N] [--from-scene N] [--fullscreen] [--scale N] [--square-pixels]\n"
         "            [--integer-scale] [--crt] [--present auto|vsync|surface] [--shots DIR]\n"
         "            [--sync-log FILE] [--help] [--version]\n"
         "  -s, -S           also ask for the sound card's base I/O address, IRQ and DMA channel\n"
         "  --data DIR       the data directory (default: \"data\" beside the demo binary, else\n"
         "                   \"../share/demo\" from it)\n"
         "  --headless       no window and no audio device; virtual time, as fast as the CPU allows\n"
         "                   (default: a window and real time)\n"
         "  --record DIR     writes DIR/frames/NNNNNN.png, DIR/frames.csv and DIR/audio.wav, in virtual\n"
         "                   time (default: no recording)\n"
         "  --record-threads N  the threads that encode --record's pictures, 1 to 256; 1 writes each\n"
         "                   at its refresh (default: one per core)\n"
         "  --record-index DIR  writes DIR/frames.csv and DIR/frames.crc32 (each frame's CRC-32 of its\n"
         "                   64,000 pixels and 768 palette bytes) without pictures or sound, in virtual\n"
         "                   time, to compare runs (default: none)\n"
         "  --video FILE     records the show with its sound into FILE (.mkv or .mp4), in virtual time\n"
         "                   (default: no video)\n"
         "  --video-fps N    the video's frames a second, 0 to 1000, decimals allowed (default 0: the\n"
         "                   VGA's 70.086)\n"
         "  --video-size SIZE  the video's picture: 960p (1280 x 960), 1080p (1440 x 1080), 4k\n"
         "                   (2880 x 2160) or WIDTHxHEIGHT, even, 320x200 to 7680x4320; always shown\n"
         "                   at 4:3 (default 960p)\n"
         "  --video-codec NAME  h264 (lossy, for players and uploads), or for archives, lossless in\n"
         "                   .mkv: h264-lossless (the smaller) or ffv1 (default h264)\n"
         "  --fps N          the frames a second the machine draws, 0 to 1000 (default 35):\n"
         "                   35 a 386-class machine, 70 one frame per VGA refresh, 0 unpaced, as the\n"
         "                   original on a fast machine (real time only)\n"
         "  --from-scene N   starts the show at scene N, 1 to 7: silently in virtual time up to it,\n"
         "                   then as usual, the music at that point (default: from the start)\n"
         "  --fullscreen     starts in desktop fullscreen (default: a window); Alt+Enter and F11\n"
         "                   toggle it\n"
         "  --scale N        the window starts N times 320 x 240 (320 x 200 with --square-pixels), 1 to\n"
         "                   16 (default 3: 960 x 720)\n"
         "  --square-pixels  shows 320 x 200 with square pixels (default: the monitor's 4:3)\n"
         "  --integer-scale  keeps whole-number scale factors when resized (default: any size)\n"
         "  --crt            draws the window and the video as a VGA monitor draws 320 x 200: 400 scan\n"
         "                   lines with dark lines between them and a slight glow, where the picture is\n"
         "                   at least 3 times 320 x 200 (default: plain pixels); F12 and --record keep\n"
         "                   the exact pixels\n"
         "  --present P      how the window presents: vsync, in step with the display's refresh\n"
         "                   through a renderer (no tearing); surface, our scaler into the window's\n"
         "                   surface, shown at once; auto, vsync where a GPU draws the renderer and\n"
         "                   surface where only a software one does (default: auto)\n"
         "  --shots DIR      where F12 writes its screenshots (default: the current directory)\n"
         "  --sync-log FILE  in a window, writes \"scene N NS\" as each scene's first frame is drawn\n"
         "                   (NS on the monotonic clock), to time the pictures against the sound\n"
         "                   (default: none)\n"
         "  --help           shows this text\n"
         "  --version        shows the version\n"
         "Options and their values take the forms \"--opt value\" and \"--opt=value\".\n"
         "Keys during the show: Esc ends it (as Ctrl-C does), Alt+Enter and F11 toggle fullscreen,\n"
         "F12 writes a screenshot, F1 toggles an overlay of figures in the window alone (never in a\n"
         "screenshot or a recording): the scene, the music's order and row, tick_counter, the frames\n"
         "shown in the last second and their frame time, mean and longest (from one frame on the\n"
         "screen to the next, less the time the clock waited: pacing, retrace, delays, presenting).\n"
         "Space and Pause pause the show (its clock, its ticks and the music stand) and resume it;\n"
         "while paused, Right and \".\" step it one frame (1/fps of time) with the sound muted.\n"
         "Exit codes: 0 normal end, also after a fatal-error message; 1 platform failure (such as no\n"
         "display); 2 usage error; 7 a run in virtual time whose scene can never end (the music never\n"
         "plays the scene's end order, or its looks miss it for ever); 255 break (Ctrl-C, SIGTERM, Esc,\n"
         "window closed); NNN run-time error NNN.\n"
         "Photosensitivity warning: the fourth scene shakes a saturated red and yellow picture about\n"
         "ten times a second. A small share of people may have seizures from flashing or flickering\n"
         "images: anyone with a history of them should not watch, and anyone who feels dizzy or\n"
         "sees twitching or altered vision while watching should stop at once.\n";
}

std::string version_text() { return std::string("demo ") + DEMO_VERSION; }
