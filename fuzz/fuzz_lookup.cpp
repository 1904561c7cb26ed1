// The sky scene's lookup file of any length: its bytes go in file order into
// the row plane, then the column plane; what the file lacks keeps its old
// contents, bytes past 128,000 are not read, and nothing ends the show.

#include <algorithm>

#include "demo/sky_scene.h"
#include "fuzz/fuzz_support.h"
#include "gfx/graphics_state.h"

namespace {

uint8_t before(size_t plane, size_t i) { return static_cast<uint8_t>(i * 13 + plane * 101 + 5); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_console();
  fuzz::data_directory();
  allocate_buffer1();
  allocate_buffer2();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WorkBuffer* planes[2] = {&buffer2(), &buffer1()};
  for (size_t p = 0; p < 2; ++p)
    for (size_t i = 0; i < planes[p]->bytes.size(); ++i) planes[p]->bytes[i] = before(p, i);
  fuzz::write_data_file("porno.kul", data, size);

  fuzz::reset_ending();
  try {
    load_sky_planes();
  } catch (const fuzz::ProgramEnded&) {
    fuzz::fail("the lookup file ended the program");
  }
  for (size_t p = 0; p < 2; ++p) {
    const size_t first = p * picture_bytes;
    const size_t from_file = size > first ? std::min<size_t>(size - first, picture_bytes) : 0;
    for (size_t i = 0; i < planes[p]->bytes.size(); ++i) {
      const uint8_t expected = i < from_file ? data[first + i] : before(p, i);
      if (planes[p]->bytes[i] != expected) fuzz::fail("a plane byte is not the file's or the old one");
    }
  }
  return 0;
}
