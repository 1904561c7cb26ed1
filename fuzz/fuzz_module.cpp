// The module load through engine_load_module over any file: the status is one
// the demo's table knows for a load (0, or 1, 3, 4 with their messages), the
// header is filled only on success and with a channel table the module can
// have, and the engine loads the next module afterwards as before.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/files/files.h"
#include "sound/engine.h"
#include "sound/engine_output.h"

namespace {

constexpr uint8_t header_fill = 0xA5;

// A 4-channel "M.K." module of two one-pattern orders.
std::vector<uint8_t> good_module() {
  std::vector<uint8_t> m(1084, 0);
  std::memcpy(m.data(), "good", 4);
  m[20 + 23] = 32;
  m[20 + 25] = 64;
  m[20 + 29] = 32;
  m[950] = 2;
  m[951] = 127;
  m[953] = 1;
  std::memcpy(&m[1080], "M.K.", 4);
  for (int p = 0; p < 2; ++p) {
    std::vector<uint8_t> pattern(1024, 0);
    pattern[0] = 0x01;
    pattern[1] = 0xAC;
    pattern[2] = 0x10;
    m.insert(m.end(), pattern.begin(), pattern.end());
  }
  for (int i = 0; i < 64; ++i) m.push_back(i < 32 ? 100 : 156);
  return m;
}

uint16_t load(const uint8_t* data, size_t size, ModuleHeader& header) {
  fuzz::write_data_file("demo.gdm", data, size);
  int error = 0;
  auto file = DataFile::open("demo.gdm", error);
  if (!file) fuzz::fail("the module file did not open");
  uint16_t use_ems = 0;
  header.fill(header_fill);
  return engine_load_module(*file, 0, use_ems, header);
}

void check_channel_table(const ModuleHeader& header) {
  // The channels in use come first, numbered from 0; the rest are FFh.
  bool unused_seen = false;
  for (int k = 0; k < channel_table_size; ++k) {
    const uint8_t entry = header[channel_table_offset + k];
    if (entry == 0xFF) {
      unused_seen = true;
    } else if (unused_seen || entry != k) {
      fuzz::fail("a channel table with a gap or a wrong number");
    }
  }
  for (size_t i = channel_table_offset + channel_table_size; i < header.size(); ++i)
    if (header[i] != 0) fuzz::fail("header bytes past the channel table were not cleared");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_console();
  fuzz::data_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> good = good_module();
  fuzz::reset_ending();
  reset_engine();
  ModuleHeader header{};
  const uint16_t status = load(data, size, header);
  switch (status) {
    case 0: {
      check_channel_table(header);
      engine_start_output(32, 0);
      engine_start_music();
      // No driver: nothing is heard, and the order asked is where the music starts.
      if (engine_music_order(255) > 255) fuzz::fail("an order above 255");
      std::array<int16_t, 2 * 512> frames{};
      engine_audio_source().render(frames.data(), 512);
      engine_music_order(static_cast<uint8_t>(size % 255));
      engine_stop_music();
      engine_free_module();
      break;
    }
    case 1:
    case 3:
    case 4:
      if (std::any_of(header.begin(), header.end(), [](uint8_t b) { return b != header_fill; }))
        fuzz::fail("a failed load wrote the header");
      engine_start_music();
      if (engine_music_order(255) != 0) fuzz::fail("a failed load left a module playing");
      break;
    default:
      fuzz::fail("a module load status the demo has no reaction for");
  }
  // The engine is as it was: the next module loads.
  if (load(good.data(), good.size(), header) != 0)
    fuzz::fail("the engine refuses a good module after a bad one");
  check_channel_table(header);
  engine_free_module();
  return 0;
}
