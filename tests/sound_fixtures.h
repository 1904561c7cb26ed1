#pragma once

// Small files for the Sound tests, made here: modules and a data directory.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/machine/machine.h"
#include "platform/machine/options.h"
#include "sound/engine.h"
#include "sound/sound_state.h"
#include "tests/scratch_dir.h"

namespace sound_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A 4-channel "M.K." module of `orders` one-pattern orders. Each pattern
// plays a looped square on channel 0 and breaks after row 3, so an order
// lasts 4 rows x 6 ticks at 125 BPM: 0.48 s.
inline Bytes four_channel_mod(int orders) {
  Bytes m(1084, 0);
  std::memcpy(m.data(), "fixture tune", 12);
  uint8_t* sample = &m[20];
  std::memcpy(sample, "square", 6);
  sample[23] = 32;  // 64 bytes
  sample[25] = 64;  // volume
  sample[29] = 32;  // looped whole
  m[950] = static_cast<uint8_t>(orders);
  m[951] = 127;
  for (int i = 0; i < orders; ++i) m[952 + i] = static_cast<uint8_t>(i);
  std::memcpy(&m[1080], "M.K.", 4);
  for (int p = 0; p < orders; ++p) {
    Bytes pattern(1024, 0);
    const int period = 428;
    pattern[0] = (period >> 8) & 0x0F;
    pattern[1] = period & 0xFF;
    pattern[2] = 0x10;               // sample 1
    pattern[3 * 16 + 4 + 2] = 0x0D;  // pattern break, row 3, channel 1
    m.insert(m.end(), pattern.begin(), pattern.end());
  }
  for (int i = 0; i < 64; ++i) m.push_back(i < 32 ? 100 : static_cast<uint8_t>(-100));
  return m;
}

// A GDM header whose orders, patterns and samples lie past the end of the file.
inline Bytes truncated_gdm() {
  Bytes g(157, 0);
  std::memcpy(g.data(), "GDM\xFE", 4);
  std::memcpy(&g[4], "cut short", 9);
  g[68] = 0x0D;
  g[69] = 0x0A;
  g[70] = 0x1A;
  std::memcpy(&g[71], "GMFS", 4);
  g[75] = 1;
  g[79] = 1;
  for (int i = 0; i < 32; ++i) g[81 + i] = i < 4 ? 8 : 255;
  g[113] = 64;
  g[114] = 6;
  g[115] = 125;
  g[116] = 1;
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) g[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(118, 157);
  put32(123, 5000);
  put32(128, 6000);
  put32(132, 7000);
  return g;
}

inline Bytes noise(size_t size) {
  Bytes bytes(size);
  uint32_t state = 1;
  for (auto& b : bytes) {
    state = state * 134775813u + 1;
    b = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

inline void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const fs::path& path, const std::string& text) {
  write_file(path, Bytes(text.begin(), text.end()));
}

// A data directory with the six shipped driver files, in virtual time.
class DataDir {
 public:
  DataDir() : dir_(scratch_.path()) {
    for (const auto& entry : fs::directory_iterator(fs::path(DEMO_SOURCE_DIR) / "data/drivers"))
      fs::copy_file(entry.path(), dir_ / entry.path().filename());
    options() = Options{};
    options().headless = true;
    set_data_directory(dir_);
    machine_.emplace(options());
    reset_engine();
    reset_sound_state();
  }
  ~DataDir() {
    reset_engine();
    reset_sound_state();
    machine_.reset();
  }
  const fs::path& path() const { return dir_; }

 private:
  ScratchDir scratch_{"sound_test"};
  fs::path dir_;
  std::optional<Machine> machine_;
};

}  // namespace sound_test
