/*
 * Converts text through one iconv descriptor, opened at the first call and kept for later ones.
 * The text comes back as it was when the descriptor cannot be opened or a conversion fails.
 */
#include "platform/console/cp437.h"

#include <iconv.h>

namespace {

class Cp437Converter {
 public:
  Cp437Converter() : descriptor_(iconv_open("UTF-8", "CP437")) {}
  ~Cp437Converter() {
    if (usable()) iconv_close(descriptor_);
  }
  Cp437Converter(const Cp437Converter&) = delete;
  Cp437Converter& operator=(const Cp437Converter&) = delete;

  bool usable() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

  std::string convert(std::string_view text) {
    // A CP437 byte becomes at most three UTF-8 bytes.
    std::string out(text.size() * 3, '\0');
    char* in_pointer = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* out_pointer = out.data();
    size_t out_left = out.size();
    // Returns the descriptor to its initial state, as an earlier call may have stopped on an
    // error.
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(descriptor_, &in_pointer, &in_left, &out_pointer, &out_left) == static_cast<size_t>(-1)) {
      return std::string(text);
    }
    out.resize(out.size() - out_left);
    return out;
  }

 private:
  iconv_t descriptor_;
};

}  // namespace

std::string cp437_to_utf8(std::string_view text) {
  // Calls must not overlap, since they share this descriptor's conversion state.
  static Cp437Converter converter;
  if (!converter.usable()) return std::string(text);
  return converter.convert(text);
}
