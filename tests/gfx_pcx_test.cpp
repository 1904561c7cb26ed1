/*
 * Tests the PCX run-length decoder on its own, fed chunk by chunk, and the loader on real files in
 * a scratch directory. The decoder keeps its output position and any unfinished run in a shared
 * state, so a run may be split between chunks. The files are built as 128 header bytes, the data,
 * one marker byte and a palette of 768 bytes. Destinations are filled with a marker value first,
 * so the tests also see where nothing was written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/graphics_state.h"
#include "gfx/palette.h"
#include "gfx/pcx.h"
#include "platform/files/files.h"
#include "platform/machine/options.h"
#include "platform/screen/dac.h"
#include "tests/headless_devices.h"
#include "tests/scratch_dir.h"

namespace {

constexpr uint8_t untouched = 0xEE;
using Bytes = std::vector<uint8_t>;

// Run-length data built up together with what it decodes to.
struct Stream {
  Bytes data;
  Bytes decoded;

  // The value must be below 0xC0, or the decoder would read it as a run code.
  Stream& literal(uint8_t value) {
    data.push_back(value);
    decoded.push_back(value);
    return *this;
  }
  Stream& run(uint8_t count, uint8_t value) {
    // The low six bits hold the count, 0 to 63: three pixels give C3h. A count of 0 still adds two
    // bytes to the data but nothing to the decoded pixels.
    data.push_back(static_cast<uint8_t>(0xC0 | count));
    data.push_back(value);
    decoded.insert(decoded.end(), count, value);
    return *this;
  }
  // Literal pixels until the data holds length bytes.
  Stream& literals_to(size_t length) {
    while (data.size() < length) literal(static_cast<uint8_t>(data.size() % 191 + 1));
    return *this;
  }
};

Bytes test_palette() {
  Bytes palette(768);
  // The values wrap at 256: the first byte is 3 and the last is 767 * 5 + 3 = 3,838, stored as
  // 254.
  for (size_t k = 0; k < palette.size(); ++k) palette[k] = static_cast<uint8_t>(k * 5 + 3);
  return palette;
}

// Decodes each piece as one chunk, in order, into a fresh destination.
WorkBuffer decode_in_chunks(const std::vector<Bytes>& chunks) {
  PcxLoaderState& state = pcx_loader_state();
  // Clears what an earlier case may have left, such as a pending run or an output position. Within
  // the loop the state is kept on purpose, as it links one chunk to the next.
  state = PcxLoaderState{};
  WorkBuffer destination;
  destination.bytes.fill(untouched);
  for (const Bytes& chunk : chunks) {
    state.chunk_buffer = chunk;
    state.chunk_len = static_cast<uint16_t>(chunk.size());
    decode_pcx_chunk(destination);
  }
  return destination;
}

struct ChunkCase {
  const char* name;
  std::vector<Bytes> chunks;
  Bytes decoded;
};

TEST(DecodePcxChunk, RunsCarryAcrossChunkBoundaries) {
  // A byte from C0h up is a run code and the byte after it is the value, whatever that value looks
  // like. C3h 7 gives three 7s, C0h 9 swallows the 9, and BFh is the highest byte that stands for
  // itself.
  const ChunkCase cases[] = {
      {"run in one piece", {{0xC3, 7, 1}}, {7, 7, 7, 1}},
      {"run code ends a chunk", {{0xC3}, {7, 1}}, {7, 7, 7, 1}},
      {"value ends a chunk", {{0xC3, 7}, {1}}, {7, 7, 7, 1}},
      {"C0h writes nothing and eats a byte", {{2, 0xC0, 9, 5}}, {2, 5}},
      {"C0h ends a chunk", {{2, 0xC0}, {9, 5}}, {2, 5}},
      {"a run's value may be a run code", {{0xC2}, {0xC5, 0xBF}}, {0xC5, 0xC5, 0xBF}},
      {"BFh is one pixel", {{0xBF, 0}}, {0xBF, 0}},
      {"longest run", {{0xFF, 4}}, Bytes(63, 4)},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkBuffer destination = decode_in_chunks(c.chunks);
    for (size_t k = 0; k < c.decoded.size(); ++k) EXPECT_EQ(destination.bytes[k], c.decoded[k]) << k;
    // The byte after the expected pixels must be untouched, which catches a run that is one too
    // long.
    EXPECT_EQ(destination.bytes[c.decoded.size()], untouched);
    EXPECT_EQ(pcx_loader_state().output_pos, c.decoded.size());
  }
}

class LoadPcx : public testing::Test {
 protected:
  // The machine whose screen, DAC and clock the show uses.
  const Machine machine_{headless_options()};
  void SetUp() override {
    directory_ = scratch_.path();
    options().headless = true;
    set_data_directory(directory_);
    reset_graphics_state();
    destination_.bytes.fill(untouched);
  }
  // The data directory is a global setting, so it is cleared for the tests that follow.
  void TearDown() override { set_data_directory({}); }

  void write_file(const std::string& name, const Bytes& bytes) {
    std::ofstream(directory_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Header, data, the palette marker and the palette.
  void write_picture(const std::string& name, const Bytes& data, uint8_t marker = 0x0C,
                     const Bytes& palette = test_palette()) {
    Bytes bytes(128, 0x0A);
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(marker);
    bytes.insert(bytes.end(), palette.begin(), palette.end());
    write_file(name, bytes);
  }
  // Checks the whole buffer: the given bytes at the start and the marker value in the rest. An
  // empty list therefore means that nothing was drawn at all.
  void expect_decoded(const Bytes& decoded) {
    for (size_t k = 0; k < decoded.size(); ++k) ASSERT_EQ(destination_.bytes[k], decoded[k]) << k;
    for (size_t k = decoded.size(); k < destination_.bytes.size(); ++k) {
      ASSERT_EQ(destination_.bytes[k], untouched) << k;
    }
  }

  ScratchDir scratch_{"demo_pcx"};
  std::filesystem::path directory_;
  WorkBuffer destination_;
};

TEST_F(LoadPcx, FileExistsOnlyForAPresentNamedFile) {
  write_picture("here.pcx", {});
  EXPECT_TRUE(file_exists("here.pcx"));
  EXPECT_FALSE(file_exists("gone.pcx"));
  EXPECT_FALSE(file_exists(""));
}

TEST_F(LoadPcx, MissingFileChangesNothing) {
  // Known values in both the palette and the DAC make a change to either visible. Asking for
  // blanking first must not blacken the DAC when there is no file.
  current_palette()[9] = {1, 2, 3};
  dac_write(9, 4, 5, 6);
  for (bool blank_first : {false, true}) {
    load_pcx("gone.pcx", destination_, blank_first);
    expect_decoded({});
    EXPECT_EQ(current_palette()[9].blue, 3);
    EXPECT_EQ(dac_table()[9].blue, 6);
  }
}

// The first chunk holds data bytes 0 to 9,999, the second 10,000 to 19,999.
TEST_F(LoadPcx, RunCodesAcrossChunkBoundariesDecodeAsOnePiece) {
  Stream stream;
  // The literals fill bytes 0 to 9,998, the run code is byte 9,999, and its value is byte 10,000,
  // the first of the second chunk.
  stream.literals_to(9999).run(5, 0x33);   // run code is the first chunk's last byte
  stream.literals_to(19999).run(0, 0x77);  // C0h's eaten byte opens the third chunk
  // The repeated value D0h would itself be a run code if it were read in the wrong place.
  stream.literals_to(25000).run(63, 0xD0);
  write_picture("chunks.pcx", stream.data);
  load_pcx("chunks.pcx", destination_, false);
  expect_decoded(stream.decoded);
}

TEST_F(LoadPcx, RunCodeAtTheDataEndIsDroppedAndNotCarriedIntoTheNextLoad) {
  Stream stream;
  stream.literal(1).literal(2);
  Bytes data = stream.data;
  data.push_back(0xC4);
  // The marker of 9 follows the dangling C4h directly. If it were taken as the run's value, four
  // 9s would appear in the picture.
  write_picture("dangling.pcx", data, 9);
  load_pcx("dangling.pcx", destination_, false);
  expect_decoded(stream.decoded);

  // A run left pending by the first load would take the 5 as its value, and the picture would come
  // out wrong.
  Stream next;
  next.literal(5).literal(6);
  write_picture("next.pcx", next.data);
  destination_.bytes.fill(untouched);
  load_pcx("next.pcx", destination_, false);
  expect_decoded(next.decoded);
}

TEST_F(LoadPcx, PaletteShiftedToSixBits) {
  Bytes palette(768);
  // The bytes count up and wrap at 256, so each expected colour is its byte number modulo 256,
  // divided by 4. Byte 4 gives 1, byte 252 gives 63, and byte 258 is 2 and gives 0.
  for (size_t k = 0; k < palette.size(); ++k) palette[k] = static_cast<uint8_t>(k);
  write_picture("colours.pcx", {}, 0x0C, palette);
  load_pcx("colours.pcx", destination_, false);
  const Palette& loaded = current_palette();
  EXPECT_EQ(loaded[0].red, 0);  // bytes 0, 1, 2
  EXPECT_EQ(loaded[1].red, 0);  // bytes 3, 4, 5
  EXPECT_EQ(loaded[1].green, 1);
  EXPECT_EQ(loaded[84].red, 63);  // byte 252
  EXPECT_EQ(loaded[85].red, 63);  // byte 255
  EXPECT_EQ(loaded[86].red, 0);   // byte 258 is 2
  EXPECT_EQ(loaded[255].blue, static_cast<uint8_t>(767) >> 2);
}

TEST_F(LoadPcx, FileOfExactly897BytesLoadsOnlyThePalette) {
  write_picture("empty.pcx", {});
  // 128 + 0 + 1 + 768 = 897, the smallest file that holds all the fixed parts.
  ASSERT_EQ(std::filesystem::file_size(directory_ / "empty.pcx"), 897u);
  load_pcx("empty.pcx", destination_, false);
  expect_decoded({});
  EXPECT_EQ(current_palette()[0].red, 3 >> 2);
  EXPECT_EQ(current_palette()[255].blue, static_cast<uint8_t>(767 * 5 + 3) >> 2);
}

TEST_F(LoadPcx, MarkerByteIsIgnored) {
  Stream stream;
  stream.run(9, 0x44).literal(0x45);
  write_picture("a.pcx", stream.data, 0x0C);
  // C7h would be a run code inside the data, so decoding one byte too far would show here.
  write_picture("b.pcx", stream.data, 0xC7);
  load_pcx("a.pcx", destination_, false);
  const WorkBuffer first = destination_;
  const Palette first_palette = current_palette();
  destination_.bytes.fill(untouched);
  load_pcx("b.pcx", destination_, false);
  EXPECT_EQ(destination_.bytes, first.bytes);
  EXPECT_EQ(current_palette(), first_palette);
  expect_decoded(stream.decoded);
}

TEST_F(LoadPcx, DataPast65536BytesWrapsToTheStart) {
  Stream stream;
  for (int n = 0; n < 1040; ++n) stream.run(63, 1);  // 65,520 bytes
  // 65,520 + 20 = 65,540 pixels, four more than the buffer holds. Sixteen of the 2s fill it to the
  // end and the last four overwrite the first four 1s.
  for (int n = 0; n < 20; ++n) stream.literal(2);
  write_picture("long.pcx", stream.data);
  load_pcx("long.pcx", destination_, false);
  EXPECT_EQ(destination_.bytes[65519], 1);
  for (int k = 65520; k < 65536; ++k) EXPECT_EQ(destination_.bytes[k], 2) << k;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(destination_.bytes[k], 2) << k;
  EXPECT_EQ(destination_.bytes[4], 1);
}

TEST_F(LoadPcx, BlankFirstLeavesTheDacBlack) {
  dac_write(200, 10, 20, 30);
  write_picture("blank.pcx", {});
  load_pcx("blank.pcx", destination_, true);
  for (const DacEntry& entry : dac_table()) {
    ASSERT_EQ(entry.red | entry.green | entry.blue, 0);
  }
  // The palette in memory is loaded all the same, ready for a later apply. Red of colour 200 is
  // byte 600, stored as 187, which becomes 46.
  EXPECT_NE(current_palette()[200].red, 0);
}

using LoadPcxDeathTest = LoadPcx;

struct ShortCase {
  const char* name;
  size_t length;
};

TEST_F(LoadPcxDeathTest, FileTooShortForItsFixedPartsIsRunTimeError100) {
  // In this style the child process starts the test program afresh to run the statement, instead
  // of going on from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ShortCase cases[] = {
      {"empty", 0}, {"half a header", 50}, {"header only", 128}, {"no full palette", 896}};
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("short.pcx", Bytes(c.length, 0x0A));
    // The exit happens in a child process, so the loop goes on to the next length. 896 bytes is
    // one short of the smallest file that loads.
    EXPECT_EXIT(load_pcx("short.pcx", destination_, false), testing::ExitedWithCode(100), "");
  }
}

}  // namespace
