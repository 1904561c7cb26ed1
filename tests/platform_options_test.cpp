/*
 * Checks how command lines, show times and key scripts are read from text, and what the usage and
 * version texts say. The bulk is a table of command lines: each goes through parse_command_line
 * and is compared first by the action it gives, then by its options or by a piece of its error.
 * Expected options are built from the defaults and test names from the arguments, so a new row is
 * all that a new case needs. The usage text is also fed back to the parser, which keeps the two in
 * step.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/key_script.h"
#include "platform/machine/option_parser.h"
#include "platform/time/show_time.h"

namespace {

using Action = CommandLine::Action;

// One command line and what it must give. Which of the last two fields counts depends on the
// action: the options for run, the message for usage_error, and neither for help and version.
struct ParseCase {
  std::vector<std::string> arguments;
  Action action;
  // For run: the options expected; for usage_error: a piece of the message.
  Options expected;
  // Searched for anywhere in the message, so a row can quote just the part that matters, such as
  // the rejected value in its quotes.
  std::string error_part;
};

// Starts from default options, so a row names only what its arguments change and everything else
// is checked to have stayed at its default.
Options with(auto change) {
  Options options;
  change(options);
  return options;
}

// Rows that expect {} for a run although they give an option, such as "--present auto",
// "--video-size 960p" and "--video-codec=h264", pin down the defaults: the value given must equal
// the one an empty command line has. Limits are tested from both sides, with the last value taken
// and the first refused.
const ParseCase parse_cases[] = {
    {{}, Action::run, {}, ""},
    {{"-S"}, Action::run, with([](Options& o) { o.demo_args = {"-S"}; }), ""},
    // The demo's own arguments keep their order wherever the options stand.
    {{"--headless", "-S"},
     Action::run,
     with([](Options& o) {
       o.headless = true;
       o.demo_args = {"-S"};
     }),
     ""},
    {{"-S", "--headless"},
     Action::run,
     with([](Options& o) {
       o.headless = true;
       o.demo_args = {"-S"};
     }),
     ""},
    {{"x", "--fps", "70", "-s", "--data", "d", "y"},
     Action::run,
     with([](Options& o) {
       // The parser takes "70" and "d" as the values of the options before them; what is left, x,
       // -s and y, keeps its order.
       o.fps = 70;
       o.data_dir = "d";
       o.demo_args = {"x", "-s", "y"};
     }),
     ""},
    // An option's value is never the demo's argument, even when it looks like one.
    {{"--data", "-S"}, Action::run, with([](Options& o) { o.data_dir = "-S"; }), ""},
    {{"--data=dir", "--record=out", "--fps=0", "--scale=16", "--fullscreen"},
     Action::usage_error,
     {},
     "never move"},
    {{"--data=dir", "--record=out", "--fps=1000", "--scale=16", "--fullscreen"},
     Action::run,
     with([](Options& o) {
       // The row above differs only in its --fps=0, which is refused together with recording. 1000
       // and 16 are the largest values taken here: 1001 and 17 are refused further down.
       o.data_dir = "dir";
       o.record_dir = "out";
       o.fps = 1000;
       o.scale = 16;
       o.fullscreen = true;
     }),
     ""},
    {{"--fps", "0"}, Action::run, with([](Options& o) { o.fps = 0; }), ""},
    // A second value would replace the first without a word; each option is given once.
    {{"--scale", "1", "--scale", "2"}, Action::usage_error, {}, "--scale is given more than once"},
    {{"--headless", "-S", "--headless"}, Action::usage_error, {}, "--headless is given more than once"},
    {{"--data=a", "--data", "a"}, Action::usage_error, {}, "--data is given more than once"},
    {{"--fps", "70", "--fps"}, Action::usage_error, {}, "--fps is given more than once"},
    {{"--fps", "0", "--headless"}, Action::usage_error, {}, "--fps 0"},
    {{"--record", "out", "--fps=0"}, Action::usage_error, {}, "virtual time"},
    {{"--help"}, Action::help, {}, ""},
    {{"-S", "--version", "--bogus"}, Action::version, {}, ""},
    {{"--bogus"}, Action::usage_error, {}, "--bogus"},
    {{"--bogus=1"}, Action::usage_error, {}, "unknown option --bogus"},
    {{"--"}, Action::usage_error, {}, "unknown option --"},
    {{"--fps"}, Action::usage_error, {}, "--fps"},
    {{"--fps", "--headless"}, Action::usage_error, {}, "--fps needs"},
    {{"--fps", "1001"}, Action::usage_error, {}, "\"1001\""},
    {{"--fps", "-1"}, Action::usage_error, {}, "\"-1\""},
    {{"--fps", "35x"}, Action::usage_error, {}, "\"35x\""},
    {{"--fps="}, Action::usage_error, {}, "--fps"},
    {{"--fps", "99999999999999999999"}, Action::usage_error, {}, "--fps"},
    {{"--scale", "0"}, Action::usage_error, {}, "--scale"},
    {{"--scale=17"}, Action::usage_error, {}, "--scale"},
    {{"--data"}, Action::usage_error, {}, "--data"},
    {{"--data="}, Action::usage_error, {}, "--data"},
    {{"--record"}, Action::usage_error, {}, "--record"},
    {{"--headless=yes"}, Action::usage_error, {}, "--headless takes no value"},
    {{"--square-pixels", "--integer-scale", "--crt", "--from-scene", "7", "--shots", "shots"},
     Action::run,
     with([](Options& o) {
       // The three switches take no value, and 7 is the last scene: 8 is refused below.
       o.square_pixels = true;
       o.integer_scale = true;
       o.crt = true;
       o.from_scene = 7;
       o.shots_dir = "shots";
     }),
     ""},
    {{"--from-scene=1", "--fps", "70"},
     Action::run,
     with([](Options& o) {
       // Scene 1 is the lower limit, and a frame rate other than 0 may go with a starting scene.
       o.from_scene = 1;
       o.fps = 70;
     }),
     ""},
    {{"--from-scene", "0"}, Action::usage_error, {}, "--from-scene takes a number from 1 to 7"},
    {{"--from-scene=8"}, Action::usage_error, {}, "\"8\""},
    {{"--from-scene"}, Action::usage_error, {}, "--from-scene needs"},
    // Its silent start runs in virtual time, which unpaced frames would never move.
    {{"--from-scene", "2", "--fps", "0"}, Action::usage_error, {}, "never move"},
    {{"--at", "1:35.5"}, Action::run, with([](Options& o) { o.start_at = 95'500'000'000; }), ""},
    {{"--at=-5"}, Action::usage_error, {}, "--at takes a time of the show"},
    {{"--at", "soon"}, Action::usage_error, {}, "\"soon\""},
    {{"--at"}, Action::usage_error, {}, "--at needs"},
    {{"--at", "10", "--from-scene", "2"}, Action::usage_error, {}, "choose one"},
    {{"--at", "10", "--fps", "0"}, Action::usage_error, {}, "never move"},
    {{"--square-pixels=no"}, Action::usage_error, {}, "--square-pixels takes no value"},
    {{"--shots="}, Action::usage_error, {}, "--shots needs a directory"},
    {{"--video", "show.mkv", "--video-fps", "29.97"},
     Action::run,
     with([](Options& o) {
       // The frame rate of a video may have a fraction, unlike --fps. In the next row
       // --video-fps=0 leaves the expected options at their default, so 0 is that default.
       o.video_file = "show.mkv";
       o.video_fps = 29.97;
     }),
     ""},
    {{"--video-fps=0", "--video=show.mp4"},
     Action::run,
     with([](Options& o) { o.video_file = "show.mp4"; }),
     ""},
    {{"--video"}, Action::usage_error, {}, "--video needs a file"},
    {{"--video", "v.mkv", "--fps", "0"}, Action::usage_error, {}, "never move"},
    {{"--video-fps", "-1"}, Action::usage_error, {}, "\"-1\""},
    {{"--video-fps", "nan"}, Action::usage_error, {}, "\"nan\""},
    {{"--video-fps", "1e2"}, Action::usage_error, {}, "\"1e2\""},
    {{"--video-fps", "1000.5"}, Action::usage_error, {}, "\"1000.5\""},
    {{"--help=me"}, Action::usage_error, {}, "--help"},
    {{"--record-index", "i"}, Action::run, with([](Options& o) { o.record_index_dir = "i"; }), ""},
    {{"--record", "r", "--record-index", "i"}, Action::usage_error, {}, "choose one"},
    {{"--video-fps", "29.97.1"}, Action::usage_error, {}, "\"29.97.1\""},
    {{"--present", "vsync"}, Action::run, with([](Options& o) { o.present = Presentation::vsync; }), ""},
    {{"--present", "auto"}, Action::run, {}, ""},
    {{"--present=surface", "--present", "auto"},
     Action::usage_error,
     {},
     "--present is given more than once"},
    {{"--present", "surface"}, Action::run, with([](Options& o) { o.present = Presentation::surface; }), ""},
    {{"--present", "gl"}, Action::usage_error, {}, "takes auto, vsync or surface, not \"gl\""},
    {{"--present"}, Action::usage_error, {}, "--present needs"},
    {{"--sync-log", "sync.txt"}, Action::run, with([](Options& o) { o.sync_log = "sync.txt"; }), ""},
    {{"--sync-log"}, Action::usage_error, {}, "--sync-log needs a file"},
    {{"--video-size", "1080p"},
     Action::run,
     with([](Options& o) {
       // The short names stand for 4:3 pictures of that height: 1080 * 4 / 3 = 1440.
       o.video_size = {1440, 1080};
     }),
     ""},
    {{"--video-size=4k"},
     Action::run,
     with([](Options& o) {
       // Likewise 2160 * 4 / 3 = 2880 for 4k.
       o.video_size = {2880, 2160};
     }),
     ""},
    {{"--video-size", "960p"}, Action::run, {}, ""},
    {{"--video-size", "320x200"},
     Action::run,
     with([](Options& o) {
       // The smallest size taken. Two less in either direction, 318x200 or 320x198, is refused
       // below, and so the step stays even and tests the limit alone.
       o.video_size = {320, 200};
     }),
     ""},
    {{"--video-size", "7680x4320"},
     Action::run,
     with([](Options& o) {
       // The largest size taken; 7682x4320 is refused.
       o.video_size = {7680, 4320};
     }),
     ""},
    {{"--video-size", "1920x1200"},
     Action::run,
     with([](Options& o) {
       // 1920x1200 is 8:5, so a size given in figures need not have the 4:3 shape of the named
       // ones.
       o.video_size = {1920, 1200};
     }),
     ""},
    {{"--video-size", "1281x960"}, Action::usage_error, {}, "even"},
    {{"--video-size", "1280x961"}, Action::usage_error, {}, "\"1280x961\""},
    {{"--video-size", "318x200"}, Action::usage_error, {}, "320x200 to 7680x4320"},
    {{"--video-size", "320x198"}, Action::usage_error, {}, "\"320x198\""},
    {{"--video-size", "7682x4320"}, Action::usage_error, {}, "\"7682x4320\""},
    {{"--video-size", "1280X960"}, Action::usage_error, {}, "\"1280X960\""},
    {{"--video-size", "1280x"}, Action::usage_error, {}, "\"1280x\""},
    {{"--video-size", "x960"}, Action::usage_error, {}, "\"x960\""},
    {{"--video-size", "1280x960x2"}, Action::usage_error, {}, "\"1280x960x2\""},
    {{"--video-size", "4K"}, Action::usage_error, {}, "960p, 1080p, 4k or WIDTHxHEIGHT"},
    {{"--video-size"}, Action::usage_error, {}, "--video-size needs"},
    {{"--video-codec", "ffv1"}, Action::run, with([](Options& o) { o.video_codec = VideoCodec::ffv1; }), ""},
    {{"--video-codec=h264"}, Action::run, {}, ""},
    {{"--video-codec=ffv1", "--video-codec=h264"},
     Action::usage_error,
     {},
     "--video-codec is given more than once"},
    {{"--video-codec", "h264-lossless"},
     Action::run,
     with([](Options& o) { o.video_codec = VideoCodec::h264_lossless; }),
     ""},
    {{"--video-codec", "vp9"}, Action::usage_error, {}, "h264, h264-lossless or ffv1, not \"vp9\""},
    {{"--video-codec"}, Action::usage_error, {}, "--video-codec needs h264, h264-lossless or ffv1"},
};

// A case prints as its command line, each empty argument as "".
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << "demo";
  for (const std::string& argument : c.arguments) *os << ' ' << (argument.empty() ? "\"\"" : argument);
}

// A case's name is its command line in the letters and digits a test name
// holds: an option without its dashes ("-S" DashS, "--" DoubleDash), '=' Eq,
// '.' Dot, the arguments apart by '_', and no arguments NoArguments.
std::string case_name(const ParseCase& c) {
  // GoogleTest wants names that are unique and made of letters, digits and underscores. As an
  // example, {"--data=a", "--data", "a"} becomes dataEqa_data_a. Rows whose arguments differ only
  // in characters that turn into the same underscore would collide.
  std::string name;
  for (const std::string& argument : c.arguments) {
    if (!name.empty()) name += '_';
    // A view into the argument, which outlives it; removing the prefix leaves the row itself
    // unchanged.
    std::string_view rest = argument;
    // Taken first, because stripping the two dashes below would leave nothing to name it by.
    if (rest == "--") {
      name += "DoubleDash";
      continue;
    }
    // An empty argument falls through the steps below without adding more.
    if (rest.empty()) name += "Empty";
    // Two dashes are tested before one, since "--fps" also starts with "-" and would otherwise be
    // named as a short option.
    if (rest.starts_with("--")) {
      rest.remove_prefix(2);
    } else if (rest.starts_with("-")) {
      name += "Dash";
      rest.remove_prefix(1);
    }
    for (const char ch : rest) {
      // isalnum is undefined for negative values other than EOF, and a plain char may be negative,
      // hence the cast.
      if (std::isalnum(static_cast<unsigned char>(ch))) {
        name += ch;
      } else if (ch == '=') {
        name += "Eq";
      } else if (ch == '.') {
        name += "Dot";
      } else {
        // Whatever else occurs, such as the inner dash of --video-size or a slash, becomes an
        // underscore.
        name += '_';
      }
    }
  }
  // Every argument adds at least one character, so the name is empty only for a command line
  // without arguments.
  return name.empty() ? "NoArguments" : name;
}

class ParseCommandLine : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLine, GivesActionOptionsOrError) {
  const ParseCase& c = GetParam();
  const CommandLine parsed = parse_command_line(c.arguments);
  // Stops here on a wrong action, as the options or the message would then be compared with the
  // wrong half of the row. The parser's error goes into the failure.
  ASSERT_EQ(parsed.action, c.action) << parsed.error;
  // Options are compared field by field, so a failure names the field. A new option needs its own
  // line here, or a row that sets it would pass unchecked.
  if (c.action == Action::run) {
    EXPECT_EQ(parsed.options.data_dir, c.expected.data_dir);
    EXPECT_EQ(parsed.options.headless, c.expected.headless);
    EXPECT_EQ(parsed.options.record_dir, c.expected.record_dir);
    EXPECT_EQ(parsed.options.record_index_dir, c.expected.record_index_dir);
    EXPECT_EQ(parsed.options.fps, c.expected.fps);
    EXPECT_EQ(parsed.options.fullscreen, c.expected.fullscreen);
    EXPECT_EQ(parsed.options.scale, c.expected.scale);
    EXPECT_EQ(parsed.options.square_pixels, c.expected.square_pixels);
    EXPECT_EQ(parsed.options.integer_scale, c.expected.integer_scale);
    EXPECT_EQ(parsed.options.crt, c.expected.crt);
    EXPECT_EQ(parsed.options.from_scene, c.expected.from_scene);
    EXPECT_EQ(parsed.options.start_at, c.expected.start_at);
    EXPECT_EQ(parsed.options.shots_dir, c.expected.shots_dir);
    EXPECT_EQ(parsed.options.present, c.expected.present);
    EXPECT_EQ(parsed.options.sync_log, c.expected.sync_log);
    EXPECT_EQ(parsed.options.video_file, c.expected.video_file);
    // 29.97 has no exact binary form, so the comparison allows the last few bits to differ.
    EXPECT_DOUBLE_EQ(parsed.options.video_fps, c.expected.video_fps);
    EXPECT_EQ(parsed.options.video_size, c.expected.video_size);
    EXPECT_EQ(parsed.options.video_codec, c.expected.video_codec);
    // Calculated from the other options rather than given by one, and compared so that both sides
    // draw the same conclusion.
    EXPECT_EQ(parsed.options.virtual_time(), c.expected.virtual_time());
    EXPECT_EQ(parsed.options.demo_args, c.expected.demo_args);
  }
  if (c.action == Action::usage_error) {
    EXPECT_NE(parsed.error.find(c.error_part), std::string::npos) << parsed.error;
    // A usage error has to fit on one line, whichever argument it quotes.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line: " << parsed.error;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ParseCommandLine, testing::ValuesIn(parse_cases),
                         [](const testing::TestParamInfo<ParseCase>& info) { return case_name(info.param); });

// A moment as people write one, in seconds, minutes and seconds, or a video site's link.
TEST(ShowTime, ReadsTheFormsPeopleWriteAndRefusesTheRest) {
  // Times are counted in nanoseconds, so s is one second. Nine decimals are the finest a text can
  // hold: "0.000000001" is 1, and a tenth decimal is refused.
  constexpr int64_t s = 1'000'000'000;
  // nullopt marks a text that must be refused. "1:02:03" is 3600 + 120 + 3 = 3723 seconds. After a
  // colon two digits below 60 are needed, so "1:5" and "1:60" fail; units must go from large to
  // small without repeating, which rules out "35s1m" and "1m1m"; and only seconds may have a
  // fraction.
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"95", 95 * s},
      {"95.5", 95 * s + s / 2},
      {"0", 0},
      {"0.000000001", 1},
      {"1:35", 95 * s},
      {"1:35.25", 95 * s + s / 4},
      {"0:05", 5 * s},
      {"1:02:03", 3723 * s},
      {"1m35s", 95 * s},
      {"1m35.5s", 95 * s + s / 2},
      {"95s", 95 * s},
      {"2m", 120 * s},
      {"1h", 3600 * s},
      {"1h2m3s", 3723 * s},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"1:5", std::nullopt},
      {"1:60", std::nullopt},
      {"1:02:03:04", std::nullopt},
      {"1.5m", std::nullopt},
      {"35s1m", std::nullopt},
      {"1m1m", std::nullopt},
      {"5.", std::nullopt},
      {".5", std::nullopt},
      {"0.0000000001", std::nullopt},
      {"1e3", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"s", std::nullopt},
      {"5 s", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_show_time(text), expected) << '"' << text << '"';
}

TEST(ShowTime, IsWrittenAsMinutesAndSeconds) {
  constexpr int64_t s = 1'000'000'000;
  EXPECT_EQ(format_show_time(95 * s), "1:35");
  // The second argument asks for tenths, which are cut and not rounded: 138.95 s is 2 minutes and
  // 18.95 seconds, written as 2:18.9 and not 2:19.0.
  EXPECT_EQ(format_show_time(138 * s + 950'000'000, true), "2:18.9");
  EXPECT_EQ(format_show_time(5 * s), "0:05");
  // From an hour up the hours come first and the minutes are padded to two digits.
  EXPECT_EQ(format_show_time(3723 * s), "1:02:03");
  // A time before the start is written as the start itself.
  EXPECT_EQ(format_show_time(-s), "0:00");
}

TEST(FirstArgument, IsTheDemosFirstOwnArgument) {
  // first_argument reads the process-wide options, so the parsed ones have to be stored there.
  // "--headless" is the program's own option and is passed over, which leaves "-S" as the first.
  options() = parse_command_line({"--headless", "-S", "-s"}).options;
  EXPECT_EQ(first_argument(), "-S");
  options() = parse_command_line({"--headless"}).options;
  EXPECT_EQ(first_argument(), "");
  // Later tests in this process must find the defaults again.
  options() = Options{};
}

// The usage with each run of spaces and line breaks as one space, as it reads.
std::string usage_as_read() {
  std::string read;
  for (const char c : usage_text()) {
    const bool space = c == ' ' || c == '\n';
    // A space is added only after a character that is not one, and none at the start. "default\n
    // 35" thus reads "default 35", so a phrase is found even where the usage breaks it over two
    // lines.
    if (!space || (!read.empty() && read.back() != ' ')) read += space ? ' ' : c;
  }
  return read;
}

TEST(Usage, NamesEveryOptionItsDefaultAndTheExitCodes) {
  const std::string usage = usage_as_read();
  // Pieces of the usage as it reads once its spacing is evened out; each must appear in these
  // exact words, so a change of wording there needs one here.
  for (const char* part : {"--data DIR",
                           "--headless",
                           "--record DIR",
                           "--record-index DIR",
                           "--fps N",
                           "--fullscreen",
                           "--scale N",
                           "--square-pixels",
                           "--integer-scale",
                           "--crt",
                           "Photosensitivity warning",
                           "--from-scene N",
                           "--shots DIR",
                           "--video FILE",
                           "--video-fps N",
                           "--video-size SIZE",
                           "--video-codec NAME",
                           "--help",
                           "--version",
                           "default 35",
                           "35 a 386-class machine",
                           "70 one frame per VGA refresh",
                           "0 unpaced",
                           "default 3",
                           "default 0: the",
                           "Alt+Enter",
                           "F11",
                           "F12",
                           "Esc",
                           "Space and Pause pause the show",
                           "\".\" steps it one frame",
                           "\",\" goes one frame back",
                           "Left and Right go 5 s back and on",
                           "M mutes",
                           "0 normal end",
                           "1 platform failure",
                           "2 usage",
                           "7 a run in virtual time whose scene can never end",
                           "255 break",
                           "NNN run-time error"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

// Every option the usage lists is one the parser takes, and its lines stay
// within an 80-column terminal (and the page's text screen), short of the
// last column, where a text screen would wrap.
TEST(Usage, ListsOnlyOptionsTheParserTakesWithinItsWidth) {
  std::istringstream lines(usage_text());
  int listed = 0;
  for (std::string line; std::getline(lines, line);) {
    // At most 79 characters, which leaves the last of the 80 columns free.
    EXPECT_LT(line.size(), 80u) << line;
    // Option lines are indented by two spaces and begin with two dashes; headings, keys and
    // continued descriptions are passed over.
    if (!line.starts_with("  --")) continue;
    // Cuts out the word after the indent: in "  --data DIR" the next space is at 8, and 8 - 2 = 6
    // characters give "--data". With no further space the count is huge and substr takes the rest
    // of the line.
    const std::string spelling = line.substr(2, line.find(' ', 2) - 2);
    // The option stands alone, so one that needs a value gives an error here too. That is
    // expected: only "unknown option" counts as a failure.
    const CommandLine parsed = parse_command_line({spelling});
    EXPECT_EQ(parsed.error.find("unknown option"), std::string::npos) << spelling << ": " << parsed.error;
    ++listed;
  }
  // Without a lower bound the test would pass even if the layout changed and the loop recognised
  // no option line.
  EXPECT_GE(listed, 20);
}

// The window's own options are a usage error where there is no window (the
// page), named as the window's; the window takes them.
TEST(WindowOptions, AreRefusedWhereThereIsNoWindow) {
  // The first list names its type so that the loop can work out the type of the others. Each
  // option appears with its value both apart and after an equals sign.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--scale", "2"},
                                                    {"--scale=4"},
                                                    {"--present", "vsync"},
                                                    {"--present=surface"}}) {
    // The message names the option without its value: "--scale=4" is cut at the equals sign, and
    // "--scale", which has none, is kept whole.
    const std::string option = arguments.front().substr(0, arguments.front().find('='));
    const CommandLine page = parse_command_line(arguments, Host::page);
    EXPECT_EQ(page.action, Action::usage_error) << option;
    EXPECT_EQ(page.error, option + " is the window's option, and the page has no window");
    // The same arguments must be accepted for the window, so the refusal above comes from the host
    // and not from a bad value.
    EXPECT_EQ(parse_command_line(arguments, Host::window).action, Action::run) << option;
  }
}

TEST(KeyScript, ReadsRefreshesAndKeysAndRefusesAnythingElse) {
  struct Case {
    std::string text;
    std::vector<std::pair<int64_t, ShowControl>> keys;  // empty with `refused`
    std::string refused;                                // the item named in the error
  };
  // Items stay in the order written: refresh 3 follows 12 in the second case and is not sorted
  // forward. Two items may share a refresh, several keys may mean the same control (space and
  // pause, home and 0), and 900000000000 needs more than 32 bits. Key names are matched by exact
  // case, so "L" and "Space" are refused although "l" and "space" are taken.
  const Case cases[] = {
      {"", {}, ""},
      {"0:space,12:pause,12:right,3:period,900000000000:escape",
       {{0, ShowControl::pause},
        {12, ShowControl::pause},
        {12, ShowControl::seek_forward},
        {3, ShowControl::step},
        {900000000000, ShowControl::break_show}},
       ""},
      {"1:left,2:j,3:l,4:home,5:0,6:1,7:9,8:comma,9:m,10:up,11:down",
       {{1, ShowControl::seek_back},
        {2, ShowControl::seek_back_far},
        {3, ShowControl::seek_forward_far},
        {4, ShowControl::seek_start},
        {5, ShowControl::seek_start},
        {6, ShowControl::seek_10_percent},
        {7, ShowControl::seek_90_percent},
        {8, ShowControl::frame_back},
        {9, ShowControl::mute},
        {10, ShowControl::volume_up},
        {11, ShowControl::volume_down}},
       ""},
      {"10:10", {}, "10:10"},
      {"10:L", {}, "10:L"},
      {"10:space,ten:right", {}, "ten:right"},
      {"10", {}, "10"},
      {"10:", {}, "10:"},
      {":space", {}, ":space"},
      {"-1:space", {}, "-1:space"},
      {"10:Space", {}, "10:Space"},
      {"10:space,,11:space", {}, ""},
      {"10 :space", {}, "10 :space"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto keys = parse_key_script(c.text, error);
    // A refused case also has no keys, so the empty text is told apart by itself: it is a valid
    // script with nothing in it, while an empty item between two commas is an error.
    if (!c.keys.empty() || c.text.empty()) {
      ASSERT_TRUE(keys) << c.text << ": " << error;
      // The sizes must agree before the loop indexes both lists.
      ASSERT_EQ(keys->size(), c.keys.size()) << c.text;
      for (size_t i = 0; i < c.keys.size(); ++i) {
        EXPECT_EQ((*keys)[i].refresh, c.keys[i].first) << c.text;
        EXPECT_EQ((*keys)[i].control, c.keys[i].second) << c.text;
      }
    } else {
      EXPECT_FALSE(keys) << c.text;
      // The error quotes the first item that fails and not the whole script: for
      // "10:space,ten:right" that is "ten:right", and for the doubled comma it is an empty pair of
      // quotes.
      EXPECT_NE(error.find("\"" + c.refused + "\" is not REFRESH:KEY"), std::string::npos)
          << c.text << ": " << error;
    }
  }
}

TEST(Version, IsDemoAndTheVersion) {
  // rfind with position 0 can match only at the start, so this tests for the prefix "demo ".
  EXPECT_EQ(version_text().rfind("demo ", 0), 0u);
  // The prefix is 5 characters long, so something has to follow it.
  EXPECT_GT(version_text().size(), 5u);
}

}  // namespace
