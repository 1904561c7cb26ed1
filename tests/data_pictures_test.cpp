// The generated pictures through the demo's own loader: each gives the pixels and the
// palette that Pillow reads from the same file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/graphics_state.h"
#include "gfx/pcx.h"
#include "platform/files/files.h"
#include "platform/machine/options.h"
#include "tests/scratch_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Fills the destination before a load, so that bytes the loader should leave alone can be checked
// afterwards.
constexpr uint8_t untouched = 0xEE;

// Pillow's pixels followed by its 768 palette bytes, or nothing if Pillow cannot read the file.
Bytes pillow_reading(const std::filesystem::path& picture) {
  const ScratchDir scratch("pictures_pillow");
  const auto out = scratch / "reading";
  // The paths go in as arguments of the script, which writes the pixels and the palette into one
  // file.
  const std::string command =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "open(sys.argv[2], 'wb').write(im.tobytes() + bytes(im.getpalette()))\" '" +
      picture.string() + "' '" + out.string() + "'";
  // An empty result makes the size check in the test fail, so a Python or Pillow that does not run
  // counts as a failure and not as a skip.
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GeneratedPicture : public testing::TestWithParam<const char*> {
 protected:
  // Runs before each picture. The reset clears the graphics state, so the palette checked
  // afterwards cannot be left over from an earlier picture.
  void SetUp() override {
    set_data_directory(DEMO_DATA_DIR);
    reset_graphics_state();
  }
  // The data directory is set program-wide, so it is cleared again for the tests that follow.
  void TearDown() override { set_data_directory({}); }
};

TEST_P(GeneratedPicture, LoadsAsPillowReadsIt) {
  const std::filesystem::path file = std::filesystem::path(DEMO_DATA_DIR) / GetParam();
  ASSERT_TRUE(std::filesystem::exists(file)) << file << " is missing: build the pictures target";
  const Bytes pillow = pillow_reading(file);
  // 320 times 200 pixels of one byte each, then 256 palette entries of three bytes. The loops
  // below index into this layout and rely on the size.
  ASSERT_EQ(pillow.size(), 64000u + 768u)
      << "Pillow does not read " << file << " as 320x200 with 256 colours";

  WorkBuffer destination;
  destination.bytes.fill(untouched);
  load_pcx(GetParam(), destination, false);

  for (size_t k = 0; k < 64000; ++k) ASSERT_EQ(destination.bytes[k], pillow[k]) << "pixel " << k;
  // The buffer is larger than a picture; everything from byte 64000 on must still hold the fill
  // value.
  for (size_t k = 64000; k < destination.bytes.size(); ++k) ASSERT_EQ(destination.bytes[k], untouched) << k;
  const Palette& palette = current_palette();
  for (size_t k = 0; k < 256; ++k) {
    // The file has 8 bits a colour and the palette 6, as the VGA DAC takes them, so the low two
    // bits are dropped: 255 becomes 63 and 200 becomes 50.
    EXPECT_EQ(palette[k].red, pillow[64000 + 3 * k] >> 2) << "entry " << k;
    EXPECT_EQ(palette[k].green, pillow[64000 + 3 * k + 1] >> 2) << "entry " << k;
    EXPECT_EQ(palette[k].blue, pillow[64000 + 3 * k + 2] >> 2) << "entry " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(DataSet, GeneratedPicture,
                         testing::Values("bontuu.pcx", "tunna.pcx", "bounty.pcx", "rgblght1.pcx", "onan.pcx",
                                         "sky.pcx", "kredex.pcx", "grit.pcx"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the extension is cut off at the dot: sky.pcx runs as sky.
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

TEST(GeneratedLookup, HoldsTwoPlanesOf64000Bytes) {
  EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(DEMO_DATA_DIR) / "porno.kul"), 128000u);
}

}  // namespace
