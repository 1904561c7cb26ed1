/*
 * Looks up the text for the engine's driver and module status codes, each in its own fixed table
 * where the code itself is the index.
 */
#include "sound/messages.h"

#include <array>

std::optional<std::string_view> driver_error_message(uint16_t code) {
  static constexpr std::array<std::string_view, 13> messages = {
      "",
      "Base I/O address autodetection failure",
      "IRQ level autodetection failure",
      "DMA channel autodetection failure",
      "DMA channel not supported",
      "",
      "Sound device does not respond",
      "Memory control blocks destroyed",
      "Insufficient memory for mixing buffers",
      "Insufficient memory for MSE file",
      "MSE has invalid identification string",
      "MSE disk read failure",
      "MVSOUND.SYS not loaded",
  };
  // The range test comes first, so a code such as 13, one past the last entry, is never used as an
  // index.
  if (code >= messages.size() || messages[code].empty()) return std::nullopt;
  // The view points at a string literal, so it stays valid after the return and the caller has
  // nothing to copy or free.
  return messages[code];
}

std::optional<std::string_view> module_error_message(uint16_t code) {
  static constexpr std::array<std::string_view, 7> messages = {
      "",
      "Module is corrupt",
      "Could not autodetect module type (N/A)",
      "Bad file format ID string",
      "Insufficient memory to load module",
      "Can not unpack samples",
      "AdLib instruments not supported",
  };
  if (code >= messages.size() || messages[code].empty()) return std::nullopt;
  return messages[code];
}
