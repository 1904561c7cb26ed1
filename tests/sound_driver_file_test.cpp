/*
 * Checks how driver file text becomes a CardProfile, which texts are refused and at which line,
 * and how a profile works out its output rate. The parser tests start from one good text, valid,
 * and most of the refused texts are made by changing a single place in it, so the expected line
 * numbers depend on its layout. The last test parses the driver files in the source tree and
 * compares them with a table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sound/driver_file.h"

namespace {

const std::string valid =
    "MSE sound driver 1.20\n"
    "# a comment\n"
    "\n"
    "name  Test Card 1\n"
    "rate 22050\n"
    "voice_budget 100000\n"
    "bits 8\n"
    "channels 1\n"
    "interpolation cubic\n"
    "ports 220h 2A0H\n"
    "irqs 5 7\n"
    "dmas 0 1 3\n"
    "default_port 2A0h\n"
    "default_irq none\n"
    "default_dma 3\n";

TEST(DriverFile, ReadsEveryProperty) {
  // The message goes into the assertion, so that a refusal shows the parser's reason. The test
  // must stop here on failure, since the next line dereferences the profile.
  const auto result = parse_driver_file(valid);
  ASSERT_TRUE(result.profile) << result.message;
  const CardProfile& p = *result.profile;
  EXPECT_EQ(p.name, "Test Card 1");
  EXPECT_EQ(p.rate_cap, 22050);
  EXPECT_EQ(p.voice_budget, 100000);
  EXPECT_EQ(p.bits, 8);
  EXPECT_EQ(p.channels, 1);
  EXPECT_EQ(p.interpolation, Interpolation::cubic);
  EXPECT_EQ(p.ports, (std::vector<uint16_t>{0x220, 0x2A0}));
  EXPECT_EQ(p.irqs, (std::vector<uint8_t>{5, 7}));
  EXPECT_EQ(p.dmas, (std::vector<uint8_t>{0, 1, 3}));
  EXPECT_EQ(p.default_port, 0x2A0);
  EXPECT_FALSE(p.default_irq);
  EXPECT_EQ(p.default_dma, 3);
}

TEST(DriverFile, AcceptsCrLfLineEnds) {
  std::string crlf;
  // The identification line gets its carriage return too. That one is accepted, while a blank at
  // the same place is refused in RefusesBadFiles.
  for (char c : valid) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(parse_driver_file(crlf).profile);
}

struct BadCase {
  const char* what;
  std::string text;
  DriverFileError error;
  int line;
};

// Changes the first match only, and in a copy, so valid stays whole for the next case. A text that
// isn't found fails the test, which catches a case left behind when valid is edited.
std::string replaced(const std::string& from, const std::string& to) {
  std::string text = valid;
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(DriverFile, RefusesBadFiles) {
  const BadCase cases[] = {
      {"empty", "", DriverFileError::bad_identification, 1},
      {"other id", replaced("1.20", "1.21"), DriverFileError::bad_identification, 1},
      {"id not first", "\n" + valid, DriverFileError::bad_identification, 1},
      {"id with trailing blank", replaced("1.20\n", "1.20 \n"), DriverFileError::bad_identification, 1},
      {"binary",
       std::string("\x7f"
                   "ELF\0\0",
                   6),
       DriverFileError::bad_identification, 1},
      {"unknown key", replaced("bits 8", "depth 8"), DriverFileError::bad_profile, 7},
      {"twice", replaced("bits 8\n", "bits 8\nbits 16\n"), DriverFileError::bad_profile, 8},
      {"missing key", replaced("channels 1\n", ""), DriverFileError::bad_profile, 15},
      {"no name", replaced("name  Test Card 1", "name"), DriverFileError::bad_profile, 4},
      {"rate too high", replaced("rate 22050", "rate 96000"), DriverFileError::bad_profile, 5},
      // The player cannot render below 8,000 Hz.
      {"rate too low", replaced("rate 22050", "rate 7999"), DriverFileError::bad_profile, 5},
      {"rate not a number", replaced("rate 22050", "rate 22k"), DriverFileError::bad_profile, 5},
      {"rate two values", replaced("rate 22050", "rate 22050 44100"), DriverFileError::bad_profile, 5},
      {"12 bits", replaced("bits 8", "bits 12"), DriverFileError::bad_profile, 7},
      {"3 channels", replaced("channels 1", "channels 3"), DriverFileError::bad_profile, 8},
      {"interpolation", replaced("cubic", "spline"), DriverFileError::bad_profile, 9},
      {"port without h", replaced("220h", "220"), DriverFileError::bad_profile, 10},
      {"port too large", replaced("220h", "10000h"), DriverFileError::bad_profile, 10},
      {"no ports", replaced("ports 220h 2A0H", "ports"), DriverFileError::bad_profile, 10},
      {"IRQ 16", replaced("irqs 5 7", "irqs 5 16"), DriverFileError::bad_profile, 11},
      {"negative DMA", replaced("dmas 0 1 3", "dmas -1"), DriverFileError::bad_profile, 12},
      {"DMA 8", replaced("dmas 0 1 3", "dmas 8"), DriverFileError::bad_profile, 12},
      {"default port not accepted", replaced("default_port 2A0h", "default_port 240h"),
       DriverFileError::bad_profile, 13},
      {"default IRQ not accepted", replaced("default_irq none", "default_irq 2"),
       DriverFileError::bad_profile, 14},
      {"default DMA not accepted", replaced("default_dma 3", "default_dma 5"), DriverFileError::bad_profile,
       15},
  };
  for (const auto& c : cases) {
    const auto result = parse_driver_file(c.text);
    EXPECT_FALSE(result.profile) << c.what;
    EXPECT_EQ(result.error, c.error) << c.what;
    EXPECT_EQ(result.line, c.line) << c.what << ": " << result.message;
  }
}

TEST(DriverFile, OutputRateFollowsSettingCapAndVoices) {
  CardProfile card;
  card.rate_cap = 44100;
  // 617400 shared by 14 voices is exactly the cap of 44100. With 16 voices it is 38587.5, cut to
  // 38587, and with 32 it is 19293. The lowest limit wins: 22 kHz with 32 voices gives 19293, 11
  // kHz gives 11000. A setting of 0 kHz leaves the cap and the budget as the only limits.
  card.voice_budget = 617400;
  struct Case {
    int khz, voices, rate;
  } cases[] = {
      {45, 0, 44100},  {45, 14, 44100}, {45, 16, 38587}, {45, 32, 19293},
      {22, 32, 19293}, {11, 32, 11000}, {0, 4, 44100},   {0, 20, 30870},
  };
  for (const auto& c : cases)
    EXPECT_EQ(card.output_rate(c.khz, c.voices), c.rate) << c.khz << " " << c.voices;
  // A budget of 0 means no limit by voices, so 32 voices still get the cap.
  card.voice_budget = 0;
  EXPECT_EQ(card.output_rate(45, 32), 44100);
  // A budget shared among many voices, or a low setting, never goes below the
  // player's lowest rate.
  card.voice_budget = 100000;
  // 100000 / 32 is 3125, and 5 kHz is 5000; both are raised to 8000.
  EXPECT_EQ(card.output_rate(45, 32), 8000);
  EXPECT_EQ(card.output_rate(5, 0), 8000);
}

// The six cards that ship: each file reads, and its facts are the card's.
TEST(DriverFile, ShippedCards) {
  struct Card {
    const char* file;
    int rate, bits, channels;
    Interpolation interpolation;
    uint16_t port;
  } cards[] = {
      {"GUS.MSE", 44100, 16, 2, Interpolation::linear, 0x220},
      {"SB1X.MSE", 22050, 8, 1, Interpolation::none, 0x220},
      {"SB2X.MSE", 44100, 8, 1, Interpolation::none, 0x220},
      {"SBPRO.MSE", 22050, 8, 2, Interpolation::none, 0x220},
      {"SB16.MSE", 44100, 16, 2, Interpolation::none, 0x220},
      {"PAS.MSE", 44100, 8, 2, Interpolation::none, 0x388},
  };
  for (const auto& c : cards) {
    // Binary mode hands the parser the file's bytes unchanged, line ends included.
    std::ifstream in(std::filesystem::path(DEMO_SOURCE_DIR) / "data/drivers" / c.file, std::ios::binary);
    ASSERT_TRUE(in) << c.file;
    std::stringstream text;
    text << in.rdbuf();
    const auto result = parse_driver_file(text.str());
    ASSERT_TRUE(result.profile) << c.file << ": line " << result.line << ": " << result.message;
    const CardProfile& p = *result.profile;
    EXPECT_EQ(p.rate_cap, c.rate) << c.file;
    EXPECT_EQ(p.bits, c.bits) << c.file;
    EXPECT_EQ(p.channels, c.channels) << c.file;
    EXPECT_EQ(p.interpolation, c.interpolation) << c.file;
    EXPECT_EQ(p.default_port, c.port) << c.file;
    EXPECT_TRUE(p.default_irq && p.default_dma) << c.file;
  }
}

}  // namespace
