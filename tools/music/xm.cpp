/*
 * Serializes a Module into the bytes of an XM file. write_xm checks the overall limits and writes
 * the header, then the patterns, then each instrument followed by its sample. All of it is
 * appended to one Writer, so the order of the calls is the file layout, and the sizes stored in
 * headers must match what is written after them.
 */
#include "xm.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace music {
namespace {

class Writer {
 public:
  void u8(uint8_t v) { bytes.push_back(v); }
  // The low byte goes first whatever the host's byte order: 0x0104 is written as 04 01.
  void u16(uint16_t v) {
    u8(v & 0xFF);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  // Fixed-width text, padded with zeros and cut to fit.
  void text(std::string_view s, size_t width) {
    for (size_t i = 0; i < width; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  std::vector<uint8_t> bytes;
};

void write_pattern(Writer& out, const Pattern& pattern, int channels) {
  // Packed apart from the output because the packed size stands in the header ahead of the cells.
  Writer packed;
  for (const Cell& c : pattern.cells) {
    // Bits 0 to 4 say which fields follow, and bit 7 marks the byte as a mask, not a note. An
    // empty cell is the single byte 0x80; note 49 with instrument 2 is 83 31 02.
    const uint8_t mask = (c.note ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume ? 4 : 0) | (c.effect ? 8 : 0) |
                         (c.param ? 16 : 0);
    packed.u8(0x80 | mask);
    if (c.note) packed.u8(c.note);
    if (c.instrument) packed.u8(c.instrument);
    if (c.volume) packed.u8(c.volume);
    if (c.effect) packed.u8(c.effect);
    if (c.param) packed.u8(c.param);
  }
  if (pattern.cells.size() != static_cast<size_t>(pattern.rows * channels) || pattern.rows < 1 ||
      pattern.rows > 256 || packed.bytes.size() > 0xFFFF)
    throw std::runtime_error("pattern does not fit the XM layout");
  out.u32(9);
  out.u8(0);
  out.u16(pattern.rows);
  out.u16(packed.bytes.size());
  out.bytes.insert(out.bytes.end(), packed.bytes.begin(), packed.bytes.end());
}

void write_instrument(Writer& out, const Instrument& ins) {
  // Counted from this size field itself up to the start of the sample header.
  constexpr uint32_t header_size = 263;
  const size_t start = out.bytes.size();
  out.u32(header_size);
  out.text(ins.name, 22);
  out.u8(0);
  out.u16(1);
  out.u32(40);
  out.zeros(96);  // every note plays sample 0
  const auto& points = ins.envelope.points;
  if (points.size() > 12) throw std::runtime_error("envelope has more than 12 points");
  for (size_t i = 0; i < 12; ++i) {
    out.u16(i < points.size() ? points[i].first : 0);
    out.u16(i < points.size() ? points[i].second : 0);
  }
  out.zeros(48);  // no panning envelope
  out.u8(points.size());
  out.u8(0);
  out.u8(std::max(ins.envelope.sustain, 0));
  out.u8(0);
  out.u8(0);
  out.zeros(3);
  out.u8(points.empty() ? 0 : (1 | (ins.envelope.sustain >= 0 ? 2 : 0)));
  out.u8(0);
  out.u8(0);  // sine vibrato
  out.u8(ins.vibrato_sweep);
  out.u8(ins.vibrato_depth);
  out.u8(ins.vibrato_rate);
  out.u16(ins.fadeout);
  // The fields above take 241 bytes, leaving 22 to fill. The subtraction is unsigned, so fields
  // added above must not push the total past 263.
  out.zeros(start + header_size - out.bytes.size());

  const Sample& s = ins.sample;
  // Lengths and loop points are stored in bytes, two for each 16-bit sample.
  out.u32(s.data.size() * 2);
  out.u32(s.loop_start * 2);
  out.u32(s.loop_length * 2);
  out.u8(s.volume);
  out.u8(static_cast<uint8_t>(s.finetune));
  out.u8((s.loop_length ? 1 : 0) | 0x10);
  out.u8(s.panning);
  out.u8(static_cast<uint8_t>(s.relative_note));
  out.u8(0);
  out.text(ins.name, 22);
  int16_t previous = 0;
  for (int16_t v : s.data) {
    // Samples are stored as differences: 100, 150, 120 becomes 100, 50, -30. A jump too big for 16
    // bits wraps, and wraps back when the reader adds it up.
    out.u16(static_cast<uint16_t>(v - previous));
    previous = v;
  }
}

}  // namespace

std::vector<uint8_t> write_xm(const Module& module) {
  if (module.orders.empty() || module.orders.size() > 256 || module.channels < 1 || module.channels > 32 ||
      module.patterns.size() > 256 || module.instruments.size() > 128)
    throw std::runtime_error("module does not fit the XM layout");
  Writer out;
  out.text("Extended Module: ", 17);
  out.text(module.name, 20);
  out.u8(0x1A);
  out.text("score generator", 20);
  out.u16(0x0104);
  // Header size from this field on: 4 bytes, eight 16-bit values and the order table, which is 256
  // bytes however short the song is.
  out.u32(276);
  out.u16(module.orders.size());
  out.u16(module.restart);
  out.u16(module.channels);
  out.u16(module.patterns.size());
  out.u16(module.instruments.size());
  out.u16(1);  // linear frequency table
  out.u16(module.speed);
  out.u16(module.bpm);
  for (size_t i = 0; i < 256; ++i) out.u8(i < module.orders.size() ? module.orders[i] : 0);
  for (const Pattern& p : module.patterns) write_pattern(out, p, module.channels);
  for (const Instrument& ins : module.instruments) write_instrument(out, ins);
  return out.bytes;
}

}  // namespace music
