// The Debian package: cpack packs this build tree as scripts/package packs its
// Release tree. The .deb must be named for the version and the architecture,
// depend on the packages of every library the binary links or loads, hold the
// binary, the data set, the man page, the desktop entry, the icons, the
// copyright file and the changelog under /usr, owned by root, pass lintian
// without an error, and run the show from wherever dpkg unpacks it.

#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/capture/ffmpeg_library.h"
#include "tests/dialogue_text.h"
#include "tests/e2e_support.h"

namespace {

namespace fs = std::filesystem;

struct Shell {
  int exit_code;
  std::string out;
};

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string text_of(const fs::path& path) {
  const auto bytes = e2e::read_file(path);
  return {bytes.begin(), bytes.end()};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Package : public testing::Test {
 protected:
  // One package for the whole suite: packing it takes seconds.
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<ScratchDir>("demo-package");
    const fs::path out = *scratch_ / "out";
    fs::create_directories(out);
    fs::create_directories(*scratch_ / "elsewhere");
    const std::string cpack = (fs::path(DEMO_CMAKE).parent_path() / "cpack").string();
    const Shell packed = shell("cd " + quoted(out) + " && " + cpack + " -G DEB --config " +
                               quoted(fs::path(DEMO_BUILD_DIR) / "CPackConfig.cmake") + " -B " + quoted(out));
    version_ =
        first_line(shell(std::string(DEMO_BINARY) + " --version").out).substr(std::string("demo ").size());
    architecture_ = first_line(shell("dpkg --print-architecture").out);
    deb_ = out / ("demo_" + version_ + "_" + architecture_ + ".deb");
    setup_failure_ = packed.exit_code != 0 ? "cpack failed:\n" + packed.out : "";
    if (setup_failure_.empty() && !fs::is_regular_file(deb_))
      setup_failure_ = "no " + deb_.string() + " after cpack:\n" + packed.out;
    if (setup_failure_.empty()) {
      const Shell unpacked = shell("dpkg -x " + quoted(deb_) + " " + quoted(root()));
      if (unpacked.exit_code != 0) setup_failure_ = "dpkg -x failed:\n" + unpacked.out;
    }
  }

  // cpack's install step leaves install_manifest.txt in the build tree, naming
  // the packed files as they will be installed: one that names exactly this
  // package's files is this suite's (parallel install tests write their own).
  static void TearDownTestSuite() {
    const fs::path manifest = fs::path(DEMO_BUILD_DIR) / "install_manifest.txt";
    std::set<std::string> packed;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root(), error), end; !error && it != end; it.increment(error))
      if (!it->is_directory()) packed.insert("/" + fs::relative(it->path(), root()).string());
    const std::vector<std::string> named = lines_of(text_of(manifest));
    if (!packed.empty() && std::set<std::string>(named.begin(), named.end()) == packed) fs::remove(manifest);
    scratch_.reset();
  }

  void SetUp() override { ASSERT_EQ(setup_failure_, ""); }

  // Runs a command line in the shell from the scratch directory; stdout is kept, stderr joins it.
  static Shell shell(const std::string& command) {
    const fs::path captured = *scratch_ / "captured";
    const int status = std::system(
        ("cd " + quoted(scratch_->path()) + " && (" + command + ") > " + quoted(captured) + " 2>&1").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text_of(captured)};
  }

  static std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

  static fs::path root() { return *scratch_ / "root"; }
  static fs::path usr() { return root() / "usr"; }

  static std::string field(const std::string& name) {
    return first_line(shell("dpkg-deb -f " + quoted(deb_) + " " + name).out);
  }

  // The unpacked desktop entry's keys and values.
  static std::map<std::string, std::string> desktop_entry() {
    std::map<std::string, std::string> keys;
    for (const std::string& line : lines_of(text_of(usr() / "share/applications/demo.desktop"))) {
      const auto equals = line.find('=');
      if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos) continue;
      keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
  }

  static inline std::unique_ptr<ScratchDir> scratch_;
  static inline std::string setup_failure_;
  static inline std::string version_;
  static inline std::string architecture_;
  static inline fs::path deb_;
};

TEST_F(Package, ItsControlFieldsNameTheProjectAndThisMachine) {
  const std::map<std::string, std::string> expected = {
      {"Package", "demo"}, {"Version", version_}, {"Architecture", architecture_}};
  for (const auto& [name, value] : expected) EXPECT_EQ(field(name), value) << name;
  for (const char* name : {"Maintainer", "Description", "Section"}) EXPECT_NE(field(name), "") << name;
}

// Every library the packed binary needs or loads, by its package, so that apt brings them.
TEST_F(Package, DependsOnThePackageOfEveryLibraryTheBinaryNeedsOrLoads) {
  std::set<std::string> depends;
  const std::string field_text = field("Depends");
  const std::regex name(R"((?:^|[,|])\s*([a-z0-9][a-z0-9.+-]*))");
  for (std::sregex_iterator it(field_text.begin(), field_text.end(), name), end; it != end; ++it)
    depends.insert((*it)[1]);

  std::set<std::string> needed;
  const std::string dynamic = shell("readelf -d " + quoted(usr() / "bin/demo")).out;
  const std::regex library(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  for (std::sregex_iterator it(dynamic.begin(), dynamic.end(), library), end; it != end; ++it)
    needed.insert((*it)[1]);
  for (const char* prefix : {"libSDL2-", "libopenmpt.", "libpng16.", "libc."}) {
    EXPECT_TRUE(std::any_of(needed.begin(), needed.end(),
                            [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }))
        << "the binary does not link " << prefix << "*, as the package test expects";
  }
  // FFmpeg's libraries are loaded for a video, not linked: the package needs them all the same.
  for (const std::string& soname : ffmpeg_sonames()) {
    EXPECT_EQ(needed.count(soname), 0u) << "the binary links " << soname << ", which it should load";
    needed.insert(soname);
  }

  for (const std::string& soname : needed) {
    // "libsdl2-2.0-0:amd64: /usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0"
    const Shell owner = shell("dpkg-query -S '*/" + soname + "'");
    ASSERT_EQ(owner.exit_code, 0) << soname << ": " << owner.out;
    bool depended = false;
    for (const std::string& line : lines_of(owner.out)) {
      std::istringstream owners(line.substr(0, line.find(": ")));
      for (std::string package; std::getline(owners >> std::ws, package, ',');)
        depended = depended || depends.count(package.substr(0, package.find(':'))) > 0;
    }
    EXPECT_TRUE(depended) << soname << " comes from " << owner.out
                          << "which Depends does not name: " << field_text;
  }
}

TEST_F(Package, HoldsTheBinaryTheManPageTheDesktopEntryAndTheIcons) {
  EXPECT_EQ(fs::status(usr() / "bin/demo").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  for (const char* path :
       {"share/man/man6/demo.6.gz", "share/applications/demo.desktop", "share/doc/demo/copyright",
        "share/doc/demo/changelog.gz", "share/icons/hicolor/64x64/apps/demo.png",
        "share/icons/hicolor/128x128/apps/demo.png", "share/icons/hicolor/256x256/apps/demo.png"}) {
    EXPECT_TRUE(fs::is_regular_file(usr() / path)) << path;
  }
}

// Debian's policy: /usr/share/doc/<package>/copyright, in the machine-readable
// format here, and a changelog whose latest entry is this version.
TEST_F(Package, PassesLintianWithoutAnError) {
  // lintian leaves a file of its own in TMPDIR at every run: here, in the scratch directory.
  const fs::path lintian_tmp = *scratch_ / "lintian-tmp";
  fs::create_directories(lintian_tmp);
  const Shell lintian = shell("TMPDIR=" + quoted(lintian_tmp) + " lintian --fail-on error " + quoted(deb_));
  EXPECT_EQ(lintian.exit_code, 0) << lintian.out;
  EXPECT_EQ(lintian.out.find("\nE: "), std::string::npos) << lintian.out;
}

TEST_F(Package, ItsChangelogsLatestEntryIsThisVersion) {
  const Shell changelog = shell("gzip -dc " + quoted(usr() / "share/doc/demo/changelog.gz"));
  ASSERT_EQ(changelog.exit_code, 0) << changelog.out;
  EXPECT_EQ(first_line(changelog.out).rfind("demo (" + version_ + ") ", 0), 0u) << changelog.out;
}

// Paragraphs of fields; a line that starts with a blank carries on the field above.
std::vector<std::map<std::string, std::string>> paragraphs_of(const std::string& text) {
  std::vector<std::map<std::string, std::string>> paragraphs(1);
  std::string last;
  for (const std::string& line : lines_of(text)) {
    if (line.empty()) {
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
    } else if (line[0] == ' ' || line[0] == '\t') {
      paragraphs.back()[last] += "\n" + line;
    } else {
      const auto colon = line.find(':');
      last = line.substr(0, colon);
      paragraphs.back()[last] = colon == std::string::npos ? "" : line.substr(colon + 1);
    }
  }
  if (paragraphs.back().empty()) paragraphs.pop_back();
  return paragraphs;
}

TEST_F(Package, ItsCopyrightFileIsMachineReadableAndCoversEveryFile) {
  const auto paragraphs = paragraphs_of(text_of(usr() / "share/doc/demo/copyright"));
  ASSERT_FALSE(paragraphs.empty());
  EXPECT_EQ(paragraphs[0].count("Format") ? paragraphs[0].at("Format") : "",
            " https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");

  std::set<std::string> used;
  std::set<std::string> written;
  std::vector<std::string> patterns;
  for (size_t i = 1; i < paragraphs.size(); ++i) {
    const auto& p = paragraphs[i];
    ASSERT_TRUE(p.count("License")) << "paragraph " << i << " has no License";
    const std::string license = p.at("License");
    std::istringstream first(license.substr(0, license.find('\n')));
    std::string name;
    first >> name;
    if (license.find('\n') != std::string::npos) written.insert(name);
    if (!p.count("Files")) continue;
    EXPECT_TRUE(p.count("Copyright")) << "paragraph " << i << " has no Copyright";
    used.insert(name);
    std::istringstream files(p.at("Files"));
    for (std::string pattern; files >> pattern;) patterns.push_back(pattern);
  }
  for (const std::string& name : used) EXPECT_TRUE(written.count(name)) << "no text for the licence " << name;

  // Each pattern names packed files ('*' matches across folders): one that
  // names none has been left behind by a move.
  for (const std::string& pattern : patterns) {
    bool matched = false;
    for (const auto& entry : fs::recursive_directory_iterator(root()))
      matched = matched || (entry.is_regular_file() &&
                            fnmatch(pattern.c_str(), fs::relative(entry.path(), root()).c_str(), 0) == 0);
    EXPECT_TRUE(matched) << pattern;
  }
}

TEST_F(Package, HoldsTheBuiltDataSetAsItIs) {
  std::set<std::string> built;
  for (const auto& entry : fs::directory_iterator(DEMO_DATA_DIR)) {
    const std::string name = entry.path().filename();
    built.insert(name);
    EXPECT_EQ(e2e::read_file(usr() / "share/demo" / name), e2e::read_file(entry.path())) << name;
  }
  std::set<std::string> packed;
  for (const auto& entry : fs::directory_iterator(usr() / "share/demo"))
    packed.insert(entry.path().filename());
  EXPECT_EQ(packed, built);
  EXPECT_GE(built.size(), 16u);
}

// What dpkg will unpack on the target machine: only /usr, never the local
// administrator's /usr/local, and all of it root's.
TEST_F(Package, EveryEntryIsUnderUsrAndOwnedByRoot) {
  const std::vector<std::string> entries = lines_of(shell("dpkg-deb -c " + quoted(deb_)).out);
  ASSERT_FALSE(entries.empty());
  const std::regex entry(R"(^\S+ root/root +\d+ \S+ \S+ \./usr/(?!local/).*$)");
  for (const std::string& line : entries) EXPECT_TRUE(std::regex_match(line, entry)) << line;
}

TEST_F(Package, TheUnpackedBinaryRunsTheShowFromAnotherDirectory) {
  const Shell run = shell("cd elsewhere && printf 5 | env -i PATH=/usr/bin:/bin LANG=C LC_ALL=C " +
                          quoted(usr() / "bin/demo") + " --headless");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, dialogue::hint + dialogue::card_menu);
}

// The page's option list is the binary's: the same spellings as --help lists.
TEST_F(Package, TheManPageListsTheOptionsOfHelp) {
  const fs::path page = usr() / "share/man/man6/demo.6.gz";
  const Shell roff = shell("gzip -dc " + quoted(page));
  ASSERT_EQ(roff.exit_code, 0) << roff.out;
  EXPECT_EQ(roff.out.rfind(".\\\"", 0), 0u) << "a comment line first";
  EXPECT_NE(roff.out.find("\n.TH DEMO 6 "), std::string::npos) << roff.out;

  std::set<std::string> in_help;
  const std::regex option_line(R"(^ {1,3}(-\S.*?)(?: {2,}.*)?$)");
  for (const std::string& line : lines_of(shell(std::string(DEMO_BINARY) + " --help").out)) {
    std::smatch m;
    if (!std::regex_match(line, m, option_line)) continue;
    std::istringstream spellings(m[1].str());
    for (std::string spelling; std::getline(spellings >> std::ws, spelling, ',');)
      in_help.insert(spelling.substr(0, spelling.find(' ')));
  }
  ASSERT_GE(in_help.size(), 10u);

  std::set<std::string> in_page;
  const std::vector<std::string> lines = lines_of(roff.out);
  const std::regex bold(R"(\\fB((?:\\-|[A-Za-z])+)\\fR)");
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    for (std::sregex_iterator it(lines[i + 1].begin(), lines[i + 1].end(), bold), end; it != end; ++it)
      in_page.insert(std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-"));
  }
  EXPECT_EQ(in_page, in_help);
}

// Each labelled paragraph of --help is a section of the page with its whole
// text, however --help wrapped it: the warning and the exit codes among them.
TEST_F(Package, TheManPageHasHelpsNotesAsWholeSections) {
  const Shell roff = shell("gzip -dc " + quoted(usr() / "share/man/man6/demo.6.gz"));
  ASSERT_EQ(roff.exit_code, 0) << roff.out;
  const std::vector<std::string> lines = lines_of(roff.out);
  std::map<std::string, std::string> sections;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].starts_with(".SH ")) sections[lines[i].substr(4)] = lines[i + 1];
  }
  const std::pair<const char*, const char*> expected[] = {
      {"KEYS DURING THE SHOW", "goes one frame back."},
      {"SEEKING DURING THE SHOW", "never a recording or a video)."},
      {"EXIT CODES", "255 break"},
      {"PHOTOSENSITIVITY WARNING", "should stop at once."},
  };
  for (const auto& [title, part] : expected) {
    ASSERT_TRUE(sections.contains(title)) << title << "\n" << roff.out;
    EXPECT_NE(sections[title].find(part), std::string::npos) << title << ": " << sections[title];
  }
}

// man renders it without a complaint, and mandb can index it (whatis, apropos).
TEST_F(Package, TheManPageRendersAndHasItsWhatisLine) {
  const fs::path page = usr() / "share/man/man6/demo.6.gz";
  const Shell warnings = shell("gzip -dc " + quoted(page) + " | groff -man -Tutf8 -ww -z");
  EXPECT_EQ(warnings.exit_code, 0);
  EXPECT_EQ(warnings.out, "");
  const Shell whatis = shell("lexgrog " + quoted(page));
  EXPECT_EQ(whatis.exit_code, 0) << whatis.out;
  EXPECT_NE(whatis.out.find(": \"demo - "), std::string::npos) << whatis.out;
}

TEST_F(Package, TheDesktopEntryStartsThePackedBinaryInATerminalWithItsIcon) {
  const Shell valid = shell("desktop-file-validate " + quoted(usr() / "share/applications/demo.desktop"));
  EXPECT_EQ(valid.exit_code, 0) << valid.out;
  EXPECT_EQ(valid.out, "");

  std::map<std::string, std::string> keys = desktop_entry();
  const std::map<std::string, std::string> expected = {
      {"Type", "Application"}, {"Exec", "demo"}, {"Terminal", "true"}, {"Icon", "demo"}};
  for (const auto& [key, value] : expected) EXPECT_EQ(keys[key], value) << key;
  for (const char* key : {"Name", "Categories", "Comment"}) EXPECT_NE(keys[key], "") << key;
  EXPECT_TRUE(fs::is_regular_file(usr() / "bin" / keys["Exec"])) << "Exec names no packed program";
}

// Each icon is its directory's size, see-through around an opaque middle, and
// in the colours of a picture rather than one flat fill.
TEST_F(Package, EachIconIsAPictureOfItsSize) {
  for (int size : {64, 128, 256}) {
    const std::string side = std::to_string(size);
    const fs::path icon = usr() / "share/icons/hicolor" / (side + "x" + side) / "apps/demo.png";
    const Shell seen = shell(
        "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); a = "
        "im.getchannel(3); "
        "w, h = im.size; print(im.format, w, h, a.getpixel((0, 0)), a.getpixel((w // 2, h // 2)), "
        "len(im.getcolors(1 << 24)))' " +
        quoted(icon));
    ASSERT_EQ(seen.exit_code, 0) << icon << ": " << seen.out;
    std::istringstream fields(seen.out);
    std::string format;
    int width = 0, height = 0, corner_alpha = -1, middle_alpha = -1, colours = 0;
    fields >> format >> width >> height >> corner_alpha >> middle_alpha >> colours;
    EXPECT_EQ(format, "PNG") << icon;
    EXPECT_EQ(width, size) << icon;
    EXPECT_EQ(height, size) << icon;
    EXPECT_EQ(corner_alpha, 0) << icon;
    EXPECT_EQ(middle_alpha, 255) << icon;
    EXPECT_GE(colours, 64) << icon;
  }
}

}  // namespace
