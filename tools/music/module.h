#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A tracker module as the XM writer needs it: patterns of cells, and instruments of one sample each.
namespace music {

constexpr uint8_t key_off = 97;

// One channel's entry in one row. note 1..96 (C-0 = 1), key_off, or 0 for none; instrument from 1;
// volume is the XM volume column byte (0x10 + level) or 0.
struct Cell {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
  bool operator==(const Cell&) const = default;
};

struct Pattern {
  int rows = 64;
  std::vector<Cell> cells;  // rows x channels, row-major
};

struct Envelope {
  std::vector<std::pair<uint16_t, uint8_t>> points;  // (tick, level 0..64)
  int sustain = -1;                                  // index of the sustain point, -1 for none
};

struct Sample {
  std::vector<int16_t> data;
  uint32_t loop_start = 0;   // in samples
  uint32_t loop_length = 0;  // 0: not looped
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t panning = 128;
  int8_t relative_note = 0;
};

struct Instrument {
  std::string name;
  Sample sample;
  Envelope envelope;
  uint16_t fadeout = 0;
  uint8_t vibrato_sweep = 0;
  uint8_t vibrato_depth = 0;
  uint8_t vibrato_rate = 0;
};

struct Module {
  std::string name;
  int channels = 0;
  int speed = 6;
  int bpm = 125;
  int restart = 0;
  std::vector<uint8_t> orders;
  std::vector<Pattern> patterns;
  std::vector<Instrument> instruments;
};

}  // namespace music
