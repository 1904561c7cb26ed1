/*
 * Turns the command line into Options and writes the usage, both from one static table whose rows
 * hold an option's spelling, the kind of value it takes, its wording and a setter that checks and
 * stores. parse_command_line goes through the arguments once, finds each row by name and calls its
 * setter, and checks combinations only after the last argument. usage_text walks the same rows for
 * the synopsis and the paragraphs, then adds the notes. The parser fills a result of its own and
 * leaves alone the object options() returns, which first_argument reads.
 */
#include "platform/machine/options.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include "platform/machine/option_parser.h"
#include "platform/time/show_time.h"

namespace {

// These limits go into both the setters and the usage's wording, so a change here changes what is
// accepted and what the user is told together.
constexpr int fps_limit = 1000;
constexpr int scale_limit = 16;
constexpr int scene_count = 7;
constexpr int video_fps_limit = 1000;
constexpr int record_threads_limit = 256;

// A decimal number from low to high, digits only.
std::optional<int> parse_number(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end is compared too: "12x"
  // stops at the x and is refused. An overflowing number comes back as an error. The minus sign is
  // refused by hand because from_chars takes it, and "-0" would otherwise pass where low is 0.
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
  // The first character must be a digit, so ".5" is refused, while "5." passes as 5 with no
  // decimals.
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
    // Zeros before the first counted digit don't use up max_digits. Those after the point must
    // count, as they move the later digits: "0.05" skips its first zero, then reads 0 and 5 as
    // digits 5 with decimals 2, which gives 5 / 100.
    if (count == 0 && c == '0' && !point) continue;  // leading zeros
    // This also keeps digits far below what 64 bits hold, so the multiplication can't overflow.
    if (++count > max_digits) return std::nullopt;
    digits = digits * 10 + static_cast<uint64_t>(c - '0');
    if (point) ++decimals;
  }
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // "29.97" arrives here as 2997 over 100. Both are exact in a double, so the quotient is the
  // double nearest to the decimal number.
  const double value = static_cast<double>(digits) / scale;
  if (value > video_fps_limit) return std::nullopt;
  return value;
}

// --video-size's names for the sizes to pick from.
struct VideoSizeName {
  std::string_view name;
  VideoSize size;
};
// Each is even and 4:3, within what --video-size's own wording promises. A name is matched whole
// and in lower case.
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
  // The first x splits the text, so a second one lands in the height and parse_number refuses it:
  // "1280x960x2" fails on "960x2". A side left empty fails the same way.
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = parse_number(text.substr(0, x), video_min_width, video_max_width);
  const auto height = parse_number(text.substr(x + 1), video_min_height, video_max_height);
  // The optionals are tested before they are read; the order of this condition matters.
  if (!width || !height || *width % 2 != 0 || *height % 2 != 0) return std::nullopt;
  return VideoSize{*width, *height};
}

std::string range(int low, int high) { return std::to_string(low) + " to " + std::to_string(high); }

// What an option takes after its name.
enum class Takes {
  nothing,  // a flag
  path,     // a file or directory name, anything but empty
  value,    // a value its setter checks
  action,   // --help and --version, which take effect where they stand
  pass_on,  // the demo's own (-s, -S): listed in the usage, handed to the demo as they are
};

// One option: how the parser reads it and how the usage lists it.
struct OptionSpec {
  std::string spelling{};  // "--fps"; "-s, -S" for the demo's own
  std::string argument{};  // "N", "DIR"; empty when it takes no value
  Takes takes = Takes::nothing;
  std::string expects{};  // what a missing or refused value is told: "a number from 1 to 16"
  // Stores the value (empty for a flag) into the options; false refuses it.
  std::function<bool(Options&, std::string_view)> set{};
  std::string help{};  // its paragraph in the usage, wrapped there
  CommandLine::Action action = CommandLine::Action::run;
  // The window's own, which a host without one refuses.
  bool window_only = false;
};

// Wraps a row another builder has made, so number and choice need no variant for the window. The
// mark has its effect in parse_command_line, which refuses the option for a page; the usage lists
// it for either host.
OptionSpec window_only(OptionSpec spec) {
  spec.window_only = true;
  return spec;
}

// The setter ignores its text, for which the parser passes an empty view. A flag can only turn its
// field on: no argument sets it back to false.
OptionSpec flag(std::string spelling, bool Options::*field, std::string help) {
  return {.spelling = std::move(spelling),
          .set =
              [field](Options& options, std::string_view) {
                options.*field = true;
                return true;
              },
          .help = std::move(help)};
}

// The field's type is a template parameter so that one builder serves a plain path as well as an
// optional one, where being set tells that the option was given.
template <typename Field>
OptionSpec path(std::string spelling, std::string argument, Field Options::*field, std::string help) {
  // Read before argument is moved from below. Any argument name other than "FILE" is worded as a
  // directory.
  std::string expects = argument == "FILE" ? "a file" : "a directory";
  return {.spelling = std::move(spelling),
          .argument = std::move(argument),
          .takes = Takes::path,
          .expects = std::move(expects),
          .set =
              [field](Options& options, std::string_view text) {
                // Nothing is looked up on the disk here: a path that doesn't exist is stored like
                // any other. The parser has refused an empty one already.
                options.*field = std::filesystem::path(text);
                return true;
              },
          .help = std::move(help)};
}

// A value `set` checks, as it stores it.
OptionSpec checked(std::string spelling, std::string argument, std::string expects,
                   std::function<bool(Options&, std::string_view)> set, std::string help) {
  // The row number and choice are built on. Its setter parses and stores in one call, and false
  // from it becomes the usage error made from `expects`, so that text should complete both "needs
  // ..." and "takes ...".
  return {.spelling = std::move(spelling),
          .argument = std::move(argument),
          .takes = Takes::value,
          .expects = std::move(expects),
          .set = std::move(set),
          .help = std::move(help)};
}

// The limits and the field are captured by value, as the setter lives on in the table long after
// this call has returned. A refused number leaves the field as it was.
OptionSpec number(std::string spelling, int low, int high, int Options::*field, std::string help) {
  return checked(
      std::move(spelling), "N", "a number from " + range(low, high),
      [=](Options& options, std::string_view text) {
        const auto number = parse_number(text, low, high);
        if (number) options.*field = *number;
        return number.has_value();
      },
      std::move(help));
}

// A name as typed on the command line and the value it stands for.
template <typename T>
struct Choice {
  std::string_view name;
  T value;
};

// These arrays must have static storage: the setters choice makes keep a reference to them for as
// long as the table exists.
constexpr Choice<Presentation> presentations[] = {
    {"auto", Presentation::automatic}, {"vsync", Presentation::vsync}, {"surface", Presentation::surface}};
constexpr Choice<VideoCodec> video_codecs[] = {
    {"h264", VideoCodec::h264}, {"h264-lossless", VideoCodec::h264_lossless}, {"ffv1", VideoCodec::ffv1}};

// One name of a fixed few, as "auto, vsync or surface" tells them.
template <typename T, size_t count>
OptionSpec choice(std::string spelling, std::string argument, T Options::*field,
                  const Choice<T> (&choices)[count], std::string help) {
  // Joins the names with commas and puts "or" before the last. With three names, i = 1 adds ", "
  // and i = 2, where i + 1 equals count, adds " or ", which gives "auto, vsync or surface".
  std::string expects;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) expects += i + 1 == count ? " or " : ", ";
    expects += choices[i].name;
  }
  return checked(
      std::move(spelling), std::move(argument), std::move(expects),
      [field, &choices](Options& options, std::string_view text) {
        // The comparison is exact, so neither "VSYNC" nor an abbreviation is taken.
        for (const Choice<T>& named : choices) {
          if (text == named.name) {
            options.*field = named.value;
            return true;
          }
        }
        return false;
      },
      std::move(help));
}

// Leaves `set` empty, which is allowed only because the parser returns at an action before it
// would call a setter.
OptionSpec action(std::string spelling, CommandLine::Action action, std::string help) {
  return {.spelling = std::move(spelling), .takes = Takes::action, .help = std::move(help), .action = action};
}

// Every option, in the usage's order.
const std::vector<OptionSpec>& option_table() {
  // Built at the first call and constant from then on. The parser tells options apart by the
  // addresses of these rows, so they must stay where they are.
  static const std::vector<OptionSpec> table = [] {
    const std::string video_sizes = std::to_string(video_min_width) + "x" + std::to_string(video_min_height) +
                                    " to " + std::to_string(video_max_width) + "x" +
                                    std::to_string(video_max_height);
    std::vector<OptionSpec> options = {
        {.spelling = "-s, -S",
         .takes = Takes::pass_on,
         .help =
             "also ask for the sound card's base I/O address, IRQ and DMA channel (default: the card only)"},
        path("--data", "DIR", &Options::data_dir,
             "the data directory (default: \"data\" beside the demo binary, else \"../share/demo\" from it)"),
        flag("--headless", &Options::headless,
             "no window and no audio device; virtual time, as fast as the CPU allows (default: a window and "
             "real time)"),
        path("--record", "DIR", &Options::record_dir,
             "writes DIR/frames/NNNNNN.png, DIR/frames.csv and DIR/audio.wav, in virtual time; an earlier "
             "recording in DIR is replaced as a whole, and a DIR (or --video FILE) another run is writing "
             "ends this one (default: no recording)"),
        number("--record-threads", 1, record_threads_limit, &Options::record_threads,
               "the threads that encode --record's pictures, " + range(1, record_threads_limit) +
                   "; 1 writes each at its refresh (default: one per core)"),
        path("--record-index", "DIR", &Options::record_index_dir,
             "writes DIR/frames.csv and DIR/frames.crc32 (each frame's CRC-32 of its 64,000 pixels and 768 "
             "palette bytes) without pictures or sound, in virtual time, to compare runs; not with --record, "
             "but DIR is replaced and kept to this run as --record's is (default: none)"),
        path("--video", "FILE", &Options::video_file,
             "records the show with its sound into FILE (.mkv or .mp4), in virtual time (default: no video)"),
        checked(
            "--video-fps", "N", "a number from " + range(0, video_fps_limit),
            [](Options& options, std::string_view text) {
              // The rate is stored only when it is valid, and 0 is valid: that is why success is
              // told by has_value() and not by the number.
              const auto rate = parse_rate(text);
              if (rate) options.video_fps = *rate;
              return rate.has_value();
            },
            "the video's frames a second, " + range(0, video_fps_limit) +
                ", decimals allowed (default 0: the VGA's 70.086)"),
        checked(
            "--video-size", "SIZE", "960p, 1080p, 4k or WIDTHxHEIGHT (even, " + video_sizes + ")",
            [](Options& options, std::string_view text) {
              const auto size = parse_video_size(text);
              if (size) options.video_size = *size;
              return size.has_value();
            },
            "the video's picture: 960p (1280 x 960), 1080p (1440 x 1080), 4k (2880 x 2160) or WIDTHxHEIGHT, "
            "even, " +
                video_sizes +
                "; nearest-neighbour, each source row the floor or the ceiling of HEIGHT / 200 lines, spread "
                "evenly (likewise the columns), and always shown at 4:3 (default 960p)"),
        choice(
            "--video-codec", "NAME", &Options::video_codec, video_codecs,
            "h264: lossy 4:2:0 H.264, for players and uploads; for archives, every pixel as the DAC showed "
            "it, in RGB, in .mkv only (with FLAC sound): h264-lossless, H.264 at qp 0, the smaller, or "
            "ffv1, FFV1 with each second standing alone (default h264)"),
        number("--fps", 0, fps_limit, &Options::fps,
               "the frames a second the machine draws, " + range(0, fps_limit) +
                   " (default 35): 35 a 386-class machine, 70 one frame per VGA refresh, 0 unpaced, as the "
                   "original on a fast machine (real time only); a slow frame is not made up for later"),
        number("--from-scene", 1, scene_count, &Options::from_scene,
               "starts the show at scene N, " + range(1, scene_count) +
                   ": silently in virtual time up to it, then as usual, the music at that point; a recording "
                   "starts there (default: from the start)"),
        checked(
            "--at", "TIME", "a time of the show: seconds (95.5), minutes and seconds (1:35.5) or 1m35s",
            [](Options& options, std::string_view text) {
              // Assigned without a test, unlike the setters above: start_at is itself optional, so
              // a refused time leaves it empty and the same call reports the refusal.
              options.start_at = parse_show_time(text);
              return options.start_at.has_value();
            },
            "starts the show at TIME, seconds (95.5), minutes and seconds (1:35.5) or 1m35s: silently in "
            "virtual time up to the first refresh at or after it, then as usual, the music at that point; a "
            "recording, index or video starts there (default: from the start)"),
        flag("--fullscreen", &Options::fullscreen,
             "starts in desktop fullscreen (default: a window); Alt+Enter and F11 toggle it"),
        window_only(number("--scale", 1, scale_limit, &Options::scale,
                           "the window starts N times 320 x 240 (320 x 200 with --square-pixels), " +
                               range(1, scale_limit) + " (default 3: 960 x 720)")),
        flag("--square-pixels", &Options::square_pixels,
             "shows 320 x 200 with square pixels (default: the monitor's 4:3)"),
        flag("--integer-scale", &Options::integer_scale,
             "keeps whole-number scale factors when resized (default: any size, letterboxed)"),
        flag("--crt", &Options::crt,
             "draws the window and the video as a VGA monitor draws 320 x 200: each row scanned twice, 400 "
             "scan lines with dark lines between them, and bright pixels bleeding a little into darker "
             "neighbours along the line; only where the picture is at least 3 times 320 x 200 (the window's "
             "default 960 x 720 and the video's 1280 x 960 are), plain pixels below that (default: plain "
             "pixels); F12 and --record keep the exact pixels"),
        window_only(choice(
            "--present", "auto|vsync|surface", &Options::present, presentations,
            "how the window presents: vsync, in step with the display's refresh through a renderer (no "
            "tearing); surface, our scaler into the window's surface, shown at once; auto, vsync where a GPU "
            "draws the renderer and surface where only a software one does (default: auto)")),
        path("--shots", "DIR", &Options::shots_dir,
             "where F12 writes its screenshots, made if missing (default: the current directory)"),
        path("--sync-log", "FILE", &Options::sync_log,
             "in a window, writes \"scene N NS\" as each scene's first frame is drawn (NS on the monotonic "
             "clock) and, as the next scene begins, \"frames N COUNT NS\" (its frames, the last at NS), to "
             "time the pictures against the sound (default: none)"),
        action("--help", CommandLine::Action::help, "shows this text"),
        action("--version", CommandLine::Action::version, "shows the version"),
    };
    return options;
  }();
  return table;
}

// Finds a row by its whole spelling; there are no abbreviations. Rows the demo handles itself are
// skipped, as their spelling is made for the usage and they have no setter. Null means the option
// is unknown.
const OptionSpec* option_named(std::string_view name) {
  for (const OptionSpec& spec : option_table()) {
    if (spec.takes != Takes::pass_on && spec.spelling == name) return &spec;
  }
  return nullptr;
}

// Starts from a fresh CommandLine, so whatever was parsed before the error is dropped and the
// options in the result are the defaults.
CommandLine usage_error(std::string message) {
  CommandLine result;
  result.action = CommandLine::Action::usage_error;
  result.error = std::move(message);
  return result;
}

// The usage's lines stay within an 80-column terminal, short of its last
// column: a text screen that wraps at its last column (the page's, as a
// VGA's) would leave a blank line after a full one.
constexpr size_t usage_width = 79;
// Where an option's text starts, after its spelling.
constexpr size_t help_column = 19;

// Appends the pieces to the text, separated by spaces, starting a new line
// with `indent` before a piece that would pass usage_width.
void append_wrapped(std::string& text, const std::vector<std::string>& pieces, std::string_view indent) {
  // Counts from the last line break, so a caller may already have put something on the line: after
  // "usage: demo " the column is 12 and the first piece goes there.
  const size_t line_start = text.rfind('\n');
  size_t column = line_start == std::string::npos ? text.size() : text.size() - line_start - 1;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The 1 is the space before the piece. At column 70 a piece of 8 ends at 79 and stays; one of
    // 9 would reach 80 and starts a new line. A piece is never cut, so one longer than the space
    // after the indent passes the width. The first piece stays on the caller's line whatever its
    // length.
    if (i > 0 && column + 1 + pieces[i].size() > usage_width) {
      text += '\n';
      text += indent;
      column = indent.size();
    } else if (i > 0) {
      text += ' ';
      ++column;
    }
    text += pieces[i];
    column += pieces[i].size();
  }
  // The text ends in a line break even when there are no pieces, so whatever is appended next
  // begins at column 0.
  text += '\n';
}

// The text's words, where a size such as "320 x 200" counts as one, never
// broken across lines.
std::vector<std::string> words(std::string_view text) {
  // An "x" is glued to the word before it, and `joining` then glues the word after it. For "320 x
  // 200", the x makes "320 x" of the last entry and sets joining; "200" completes "320 x 200" and
  // clears it.
  std::vector<std::string> result;
  bool joining = false;
  size_t start = 0;
  while (start < text.size()) {
    // At the last word find returns npos, which min cuts to the text's size; start then goes one
    // past the end and the loop stops.
    const size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    start = end + 1;
    // Two spaces in a row give an empty word. Skipping it here leaves joining as it is, so a size
    // with a double space still holds together.
    if (word.empty()) continue;
    // An x with nothing before it has no word to join and is taken as a word of its own.
    if (joining || (word == "x" && !result.empty())) {
      result.back() += ' ';
      result.back() += word;
      joining = word == "x";
      continue;
    }
    result.emplace_back(word);
  }
  return result;
}

// What the usage says after the options, a paragraph each.
constexpr std::string_view usage_notes[] = {
    "Options and their values take the forms \"--opt value\" and \"--opt=value\", each option at most once. "
    "Every other argument is the demo's own: \"demo --headless -S\" and \"demo -S --headless\" both ask "
    "for the card's settings.",
    "Keys during the show: Esc ends it (as Ctrl-C does), Alt+Enter and F11 toggle fullscreen, F12 writes a "
    "screenshot, F1 toggles an overlay of figures in the window alone (never in a screenshot or a "
    "recording): the scene, the music's order and row, tick_counter, the frames shown in the last second "
    "and their frame time, mean and longest (from one frame on the screen to the next, less the time the "
    "clock waited: pacing, retrace, delays, presenting). Space and Pause pause the show (its clock, its "
    "ticks and the music stand) and resume it; while paused, \".\" steps it one frame (1/fps of time) with "
    "the sound muted and \",\" goes one frame back.",
    "Seeking during the show: as in a video player, Left and Right go 5 s back and on, J and L 10 s, Home "
    "and 0 to the "
    "start, 1 to 9 to a tenth of the show to nine tenths; a click on the timeline at the window's bottom "
    "(shown while the mouse moves) goes to that moment. The show is then exactly as a run from the start "
    "has it there, paused if it was; past the end, it ends. M mutes and unmutes, Up and Down change the "
    "volume, for what is heard only (never a recording or a video).",
    "Exit codes: 0 normal end, also after a fatal-error message (such as a sound card that was not found); "
    "1 platform failure (such as no display, a recording file that cannot be written, or another run "
    "writing the same --record DIR or --video FILE); 2 usage error (an "
    "unknown option, a bad value, an option given twice); 7 a run in virtual time whose scene can never end "
    "(--from-scene's silent start included; the music never plays the scene's end order, or its looks miss "
    "it for ever; every file written is "
    "complete, and stderr says which; in a window such a scene runs on until Esc), or any run whose music "
    "has no length; 255 break (Ctrl-C, "
    "SIGTERM, Esc, window closed); NNN run-time error NNN (203: out of "
    "memory).",
    "Photosensitivity warning: the fourth scene shakes a saturated red and yellow picture about ten times a "
    "second. A small share of people may have seizures from flashing or flickering images: anyone with a "
    "history of them should not watch, and anyone who feels dizzy or sees twitching or altered vision while "
    "watching should stop at once.",
};

}  // namespace

// The one Options object of the program, made with its defaults at the first call. It is handed
// out by reference, so a change through it is seen by every later caller.
Options& options() {
  static Options current;
  return current;
}

// Empty when the demo was given no argument of its own. Only arguments parse_command_line left to
// the demo count, so in "--headless -S" the first is "-S".
std::string first_argument() {
  const auto& arguments = options().demo_args;
  return arguments.empty() ? std::string() : arguments.front();
}

// The first error ends the parse, so a command line with several is told of the leftmost one.
// Conflicts between options come up only when each option is right by itself.
CommandLine parse_command_line(const std::vector<std::string>& arguments, Host host) {
  CommandLine result;
  Options& parsed = result.options;
  std::set<const OptionSpec*> given;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // One dash is not enough to be an option here: "-S", "-" and an empty argument go to the demo,
    // in the order given. A bare "--" does start with two dashes and ends as an unknown option.
    if (!argument.starts_with("--")) {
      parsed.demo_args.emplace_back(argument);
      continue;
    }
    // Only the first "=" splits, so "--data=a=b" has the value "a=b". Without one, substr up to
    // npos takes the whole argument as the name.
    const size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    // Absent and empty are different: "--data" may still take the next argument, while "--data="
    // has its value already, an empty one.
    std::optional<std::string_view> text;
    if (equals != std::string_view::npos) text = argument.substr(equals + 1);
    const std::string option(name);

    const OptionSpec* spec = option_named(name);
    if (!spec) return usage_error("unknown option " + option);
    if (spec->window_only && host != Host::window) {
      return usage_error(option + " is the window's option, and the page has no window");
    }
    if (spec->takes == Takes::nothing || spec->takes == Takes::action) {
      if (text) return usage_error(option + " takes no value");
      // Returns at once, with later arguments unread and the combinations below unchecked: "--help
      // --bogus" shows the help, "--bogus --help" is an error.
      if (spec->takes == Takes::action) {
        result.action = spec->action;
        return result;
      }
    }
    // A second value would silently replace the first, one of them surely not meant.
    if (!given.insert(spec).second) return usage_error(option + " is given more than once");
    // Tested after the insertion above, so a flag given twice is refused as well, harmless as the
    // repetition would be.
    if (spec->takes == Takes::nothing) {
      spec->set(parsed, {});
      continue;
    }
    // The value after "=" or the next argument; a next argument that is itself
    // a "--" option means the value was left out.
    if (!text && i + 1 < arguments.size() && !std::string_view(arguments[i + 1]).starts_with("--")) {
      // The increment consumes the value, so the loop doesn't read it again as an argument of the
      // demo. One dash is allowed in it, but a value that starts with "--" has to be written with
      // "=", as in "--data=--odd".
      text = arguments[++i];
    }
    if (!text) return usage_error(option + " needs " + spec->expects);
    // Paths are tested here because their setter takes any text. The other kinds leave an empty
    // value to their setters: parse_number, for one, refuses it.
    if (spec->takes == Takes::path && text->empty()) {
      return usage_error(option + " needs " + spec->expects + ", not an empty name");
    }
    if (!spec->set(parsed, *text)) {
      return usage_error(option + " takes " + spec->expects + ", not \"" + std::string(*text) + "\"");
    }
  }
  // Conflicts are checked after the loop because the two options may come in either order.
  if (parsed.record_dir && parsed.record_index_dir) {
    return usage_error("--record and --record-index make one recording: choose one");
  }
  // The option's range starts at 1, so a from_scene above 0 means that it was given.
  if (parsed.from_scene > 0 && parsed.start_at) {
    return usage_error("--from-scene and --at both say where the show starts: choose one");
  }
  if (parsed.fps == 0 && (parsed.virtual_time() || parsed.from_scene > 0 || parsed.start_at)) {
    return usage_error(
        "--fps 0 needs real time: with no pacing, the virtual time of --headless, --record, --video and "
        "the silent start of --from-scene and --at would never move");
  }
  return result;
}

std::string usage_text() {
  // One piece for each option, with its brackets and its argument. append_wrapped breaks only
  // between pieces, so "[--fps N]" never has its N on the next line.
  std::vector<std::string> synopsis;
  for (const OptionSpec& spec : option_table()) {
    // The demo's own arguments are alternatives: "-s, -S" reads "[-s|-S]".
    std::string item = "[";
    const std::string_view separator = spec.takes == Takes::pass_on ? "|" : ", ";
    std::string_view rest = spec.spelling;
    // Takes the spellings off the front one by one: for "-s, -S" the comma is at 2, "-s" and the
    // separator are added, and removing 4 characters leaves "-S", which is added after the loop.
    for (size_t comma = rest.find(", "); comma != std::string_view::npos; comma = rest.find(", ")) {
      item += rest.substr(0, comma);
      item += separator;
      rest.remove_prefix(comma + 2);
    }
    item += rest;
    if (!spec.argument.empty()) item += " " + spec.argument;
    synopsis.push_back(item + "]");
  }
  std::string text = "usage: demo ";
  // The indent of 12 is the length of "usage: demo ", so the synopsis's later lines stand under
  // its first option.
  append_wrapped(text, synopsis, std::string(12, ' '));

  for (const OptionSpec& spec : option_table()) {
    std::string term = "  " + spec.spelling + (spec.argument.empty() ? "" : " " + spec.argument);
    // Pads to help_column, or puts two spaces after a term too long for it. "  --fps N" has 9
    // characters and gets 10 spaces, up to 19. "  --record-threads N" has 20, so its text starts
    // at 22 and only its later lines at 19. The test also keeps the unsigned subtraction from
    // wrapping round.
    term += term.size() + 2 <= help_column ? std::string(help_column - term.size(), ' ') : "  ";
    text += term;
    append_wrapped(text, words(spec.help), std::string(help_column, ' '));
  }
  for (const std::string_view note : usage_notes) {
    // The text before ends in a line break already, so this one makes the blank line that sets
    // each note apart.
    text += '\n';
    append_wrapped(text, words(note), "");
  }
  return text;
}

// Has no line break at its end, unlike usage_text's result.
std::string version_text() { return std::string("demo ") + DEMO_VERSION; }
