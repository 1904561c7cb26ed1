#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A driver file is text: the identification line, then one "key value..." line
// per property of the card. Blank lines and lines starting with '#' are skipped.
//
//   MSE sound driver 1.20
//   name Sound Blaster 1.x
//   rate 22050            highest output rate in Hz, 8000 to 48000
//   voice_budget 0        optional: rate x voices the card can mix (0: no limit)
//   bits 8                8 or 16
//   channels 1            1 (mono) or 2 (stereo)
//   interpolation none    none, linear, cubic or sinc
//   ports 220h 240h       accepted base I/O addresses, hexadecimal with "h"
//   irqs 2 3 5 7          accepted IRQ levels
//   dmas 1                accepted DMA channels
//   default_port 220h     what auto-detect settles on, or "none" when it cannot
//   default_irq 7
//   default_dma 1
constexpr std::string_view driver_identification = "MSE sound driver 1.20";

enum class Interpolation { none, linear, cubic, sinc };

struct CardProfile {
  std::string name;
  int rate_cap = 0;
  int voice_budget = 0;
  int bits = 16;
  int channels = 2;
  Interpolation interpolation = Interpolation::none;
  std::vector<uint16_t> ports;
  std::vector<uint8_t> irqs;
  std::vector<uint8_t> dmas;
  std::optional<uint16_t> default_port;
  std::optional<uint8_t> default_irq;
  std::optional<uint8_t> default_dma;

  // The rate the card plays when asked for khz kilohertz (0: its highest) with
  // this many voices mixed; never below 8,000 Hz.
  int output_rate(int khz, int voices) const;
};

enum class DriverFileError { none, bad_identification, bad_profile };

struct DriverFileResult {
  std::optional<CardProfile> profile;
  DriverFileError error = DriverFileError::none;
  int line = 0;         // 1-based line of the error
  std::string message;  // what is wrong there
};

// Reads a driver file's text. Never throws on any input.
DriverFileResult parse_driver_file(std::string_view text);
