// The driver-file parser over any text: it never throws, an error names a line
// of the text (or the one after it), and a profile it accepts is one the engine
// can play: a known sample format, defaults among the accepted settings and an
// output rate the player takes at every voice count.

#include <algorithm>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "sound/driver_file.h"

namespace {

template <typename T>
bool among(const std::optional<T>& value, const std::vector<T>& allowed) {
  return !value || std::find(allowed.begin(), allowed.end(), *value) != allowed.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const DriverFileResult result = parse_driver_file(text);
  if (!result.profile) {
    if (result.error == DriverFileError::none) fuzz::fail("no profile and no error");
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 2;
    if (result.line < 1 || result.line > lines) fuzz::fail("the error names no line of the text");
    if (result.message.empty()) fuzz::fail("the error says nothing");
    return 0;
  }
  if (result.error != DriverFileError::none) fuzz::fail("a profile with an error");
  const CardProfile& card = *result.profile;
  if (card.bits != 8 && card.bits != 16) fuzz::fail("bits neither 8 nor 16");
  if (card.channels != 1 && card.channels != 2) fuzz::fail("channels neither 1 nor 2");
  if (card.ports.empty() || card.irqs.empty() || card.dmas.empty()) fuzz::fail("an empty list of settings");
  if (!among(card.default_port, card.ports) || !among(card.default_irq, card.irqs) ||
      !among(card.default_dma, card.dmas))
    fuzz::fail("a default outside its list");
  // The demo asks for 45 kHz; the module has up to 32 voices. libopenmpt renders
  // at 8,000 to 192,000 Hz only.
  for (int khz : {0, 45})
    for (int voices = 0; voices <= 32; ++voices) {
      const int rate = card.output_rate(khz, voices);
      if (rate < 8000 || rate > 48000) fuzz::fail("an output rate the player cannot render");
    }
  return 0;
}
