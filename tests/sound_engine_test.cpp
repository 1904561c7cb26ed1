/*
 * Checks the sound engine through its own calls, in the order a program makes them: load a card's
 * driver, load a module, start the output, start the music, then ask what is heard. The engine's
 * state is global, so the tests build a DataDir, which resets it and supplies driver files and a
 * data directory. Timing is checked against modules whose orders last exactly 0.48 s. The playing
 * tests let virtual time pass with delay_ms, or render samples straight from the engine's source.
 * The last test runs in real time, with a card and a display that the test controls itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_pump.h"
#include "platform/files/files.h"
#include "platform/machine/machine.h"
#include "platform/screen/display.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"
#include "platform/time/clock_control.h"
#include "platform/time/threaded_real_time.h"
#include "sound/engine.h"
#include "sound/engine_output.h"
#include "tests/sound_fixtures.h"

namespace {

using namespace sound_test;

// Given in place of a setting, these leave the choice to the driver; after a successful load the
// caller's variable holds the setting really in use.
constexpr uint16_t detect_port = 0xFFFF;
constexpr uint8_t detect = 0xFF;

// A row whose code is not 0 leaves the used_ fields at zero, since they are compared only after a
// successful load.
struct DriverCase {
  const char* file;
  uint16_t port;
  uint8_t irq, dma;
  uint16_t code;
  // The settings in use after a successful load.
  uint16_t used_port = 0;
  uint8_t used_irq = 0, used_dma = 0;
};

TEST(EngineLoadDriver, CardsTakeTheirSettingsAndRefuseOthers) {
  // The refused rows tell the codes apart: 1 for the port, 2 for the IRQ, 4 for the DMA channel,
  // 11 for a driver file that is not there. For SB1X, port 0x210 gives 1, IRQ 11 at a good port
  // gives 2, and DMA 3 with a good port and IRQ gives 4.
  const DriverCase cases[] = {
      {"SB1X.MSE", detect_port, detect, detect, 0, 0x220, 7, 1},
      {"SB1X.MSE", 0x240, 3, 1, 0, 0x240, 3, 1},
      {"SB1X.MSE", 0x210, detect, detect, 1},
      {"SB1X.MSE", 0x220, 11, detect, 2},
      {"SB1X.MSE", 0x220, 7, 3, 4},
      {"SB1X.MSE", 0x220, 7, 5, 4},
      {"SB2X.MSE", 0x220, 5, 3, 0, 0x220, 5, 3},
      {"SBPRO.MSE", detect_port, detect, detect, 0, 0x220, 5, 1},
      {"SBPRO.MSE", 0x220, 3, detect, 2},
      {"SB16.MSE", 0x220, 5, 5, 0, 0x220, 5, 5},
      {"SB16.MSE", 0x260, detect, detect, 0, 0x260, 5, 5},
      {"SB16.MSE", 0x220, 5, 1, 4},
      {"SB16.MSE", 0x250, 5, 5, 1},
      {"GUS.MSE", detect_port, detect, detect, 0, 0x220, 11, 1},
      {"GUS.MSE", 0x210, 12, 5, 0, 0x210, 12, 5},
      {"GUS.MSE", 0x260, 2, 2, 4},
      {"PAS.MSE", detect_port, detect, detect, 0, 0x388, 10, 3},
      {"PAS.MSE", 0x220, detect, detect, 1},
      {"PAS.MSE", detect_port, 12, 2, 0, 0x388, 12, 2},
      {"MISSING.MSE", detect_port, detect, detect, 11},
  };
  for (const auto& c : cases) {
    DataDir data;
    // Copies, because the load writes the chosen settings back through these arguments while the
    // row must keep what was asked for.
    uint16_t port = c.port;
    uint8_t irq = c.irq, dma = c.dma;
    EXPECT_EQ(engine_load_driver(c.file, 0, 45, 4096, port, irq, dma), c.code)
        << c.file << " " << std::hex << c.port << " " << int(c.irq) << " " << int(c.dma);
    if (c.code == 0) {
      EXPECT_EQ(port, c.used_port) << c.file;
      EXPECT_EQ(irq, c.used_irq) << c.file;
      EXPECT_EQ(dma, c.used_dma) << c.file;
    }
  }
}

TEST(EngineLoadDriver, FileProblems) {
  // A valid profile whose default_dma is none although channel 1 is allowed: detection then fails
  // with 3, while the same file loads when the caller names channel 1.
  const std::string card_without_dma =
      "MSE sound driver 1.20\nname No DMA\nrate 22050\nbits 8\nchannels 1\ninterpolation none\n"
      "ports 220h\nirqs 7\ndmas 1\ndefault_port 220h\ndefault_irq 7\ndefault_dma none\n";
  // The "binary" row passes its length, 6, because its contents hold zero bytes and a plain
  // literal would be cut at the first one.
  struct Case {
    const char* what;
    std::string contents;  // empty: no file at all
    uint8_t dma;
    uint16_t code;
  } cases[] = {
      {"no identification", "Sound Blaster driver\n", detect, 10},
      {"bad profile", "MSE sound driver 1.20\nname X\n", detect, 10},
      {"binary", std::string("MZ\x90\0\3\0", 6), detect, 10},
      {"empty file", "\n", detect, 10},
      {"DMA not detected", card_without_dma, detect, 3},
      {"DMA given", card_without_dma, 1, 0},
  };
  for (const auto& c : cases) {
    DataDir data;
    write_file(data.path() / "CARD.MSE", c.contents);
    uint16_t port = detect_port;
    uint8_t irq = detect, dma = c.dma;
    EXPECT_EQ(engine_load_driver("CARD.MSE", 0, 45, 4096, port, irq, dma), c.code) << c.what;
  }
}

TEST(EngineLoadDriver, DriverAtAnOffset) {
  DataDir data;
  std::ifstream in(data.path() / "SB16.MSE", std::ios::binary);
  const std::string driver((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Ten digits go in front, so the driver begins at byte 10. Read from 0 the file fails
  // identification (10); the far offset gives 11, the code of a missing file.
  write_file(data.path() / "PACK.MSE", "0123456789" + driver);
  uint16_t port = detect_port;
  uint8_t irq = detect, dma = detect;
  EXPECT_EQ(engine_load_driver("PACK.MSE", 0, 45, 4096, port, irq, dma), 10);
  EXPECT_EQ(engine_load_driver("PACK.MSE", 10, 45, 4096, port, irq, dma), 0);
  EXPECT_EQ(engine_load_driver("PACK.MSE", 100000, 45, 4096, port, irq, dma), 11);
}

TEST(EngineLoadDriver, NoCardChosenGivesSilentOutput) {
  DataDir data;
  uint16_t port = detect_port;
  uint8_t irq = detect, dma = detect;
  // An empty name is a choice, not a missing file: it succeeds with 0 where MISSING.MSE gives 11.
  EXPECT_EQ(engine_load_driver("", 0, 45, 4096, port, irq, dma), 0);
  EXPECT_TRUE(engine_output_format().silent);
}

TEST(EngineLoadDriver, OutputFormatIsTheCards) {
  // A request of 45 kHz lies above what these cards deliver, so those rows show the card's own
  // rate. In the last row 0x0116 has the low byte 0x16, which is 22, hence 22000 Hz.
  struct Case {
    const char* file;
    uint16_t mixing_rate;
    int rate, channels, bits;
  } cases[] = {
      {"SB1X.MSE", 45, 22050, 1, 8},
      {"SB2X.MSE", 45, 44100, 1, 8},
      {"SBPRO.MSE", 45, 22050, 2, 8},
      {"SB16.MSE", 45, 44100, 2, 16},
      {"GUS.MSE", 45, 44100, 2, 16},
      {"PAS.MSE", 45, 44100, 2, 8},
      // Only the low byte counts: kilohertz.
      {"SB16.MSE", 0x0116, 22000, 2, 16},
  };
  for (const auto& c : cases) {
    DataDir data;
    uint16_t port = detect_port;
    uint8_t irq = detect, dma = detect;
    ASSERT_EQ(engine_load_driver(c.file, 0, c.mixing_rate, 4096, port, irq, dma), 0) << c.file;
    const AudioFormat format = engine_output_format();
    EXPECT_EQ(format.rate, c.rate) << c.file;
    EXPECT_EQ(format.channels, c.channels) << c.file;
    EXPECT_EQ(format.bits, c.bits) << c.file;
    EXPECT_EQ(format.buffer_bytes, 4096) << c.file;
    EXPECT_FALSE(format.silent) << c.file;
  }
}

// The GUS mixes fewer samples a second the more voices it plays.
TEST(EngineStartOutput, GravisRateFollowsTheVoices) {
  // Up to 14 voices the rate stays at 44100; beyond that it is 44100 * 14 / voices, rounded down:
  // 16 voices give 38587.5, so 38587, and 32 give 19293.75, so 19293.
  struct Case {
    uint8_t voices;
    int rate;
  } cases[] = {{4, 44100}, {14, 44100}, {16, 38587}, {32, 19293}};
  for (const auto& c : cases) {
    DataDir data;
    uint16_t port = detect_port;
    uint8_t irq = detect, dma = detect;
    ASSERT_EQ(engine_load_driver("GUS.MSE", 0, 45, 4096, port, irq, dma), 0);
    // The voice count arrives with this call, so the format has to be read after it, not after the
    // load.
    engine_start_output(c.voices, 0);
    EXPECT_EQ(engine_output_format().rate, c.rate) << int(c.voices);
  }
}

uint16_t load_module_bytes(const DataDir& data, const Bytes& bytes, ModuleHeader& header,
                           uint32_t offset = 0) {
  // The file stays in the data directory after the load, under a fixed name; the timing tests rely
  // on that when they remove it.
  write_file(data.path() / "demo.gdm", bytes);
  int error = 0;
  auto file = DataFile::open("demo.gdm", error);
  EXPECT_TRUE(file) << error;
  uint16_t use_ems = 0;
  return engine_load_module(*file, offset, use_ems, header);
}

TEST(EngineLoadModule, CodesByContent) {
  Bytes after_junk = noise(37);
  const Bytes mod = four_channel_mod(3);
  after_junk.insert(after_junk.end(), mod.begin(), mod.end());
  // Content that is no module, even an empty file, gives 3. Code 1 means the data ran out: the
  // truncated GDM is identified, but its 157 bytes end long before the tables its header points
  // to.
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t offset;
    uint16_t code;
  } cases[] = {
      {"module", mod, 0, 0},
      {"module after 37 bytes", after_junk, 37, 0},
      {"random bytes", noise(5000), 0, 3},
      {"empty", {}, 0, 3},
      {"offset past the end", mod, 100000, 1},
      {"truncated GDM", truncated_gdm(), 0, 1},
  };
  for (const auto& c : cases) {
    DataDir data;
    ModuleHeader header{};
    EXPECT_EQ(load_module_bytes(data, c.bytes, header, c.offset), c.code) << c.what;
  }
}

TEST(EngineLoadModule, HeaderListsTheChannels) {
  DataDir data;
  ModuleHeader header;
  // A filler that is neither a channel number in use nor 0xFF, so an entry the load left unwritten
  // fails the comparison. It also shows that the title gets its terminating zero, without which
  // the string below would run on into the filler.
  header.fill(0x55);
  ASSERT_EQ(load_module_bytes(data, four_channel_mod(2), header), 0);
  for (int k = 0; k < channel_table_size; ++k)
    EXPECT_EQ(header[channel_table_offset + k], k < 4 ? k : 0xFF) << k;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data())), "fixture tune");
}

// The second look at the sequence reads the module file again from where the
// module begins in it; with the file gone since the load, it cannot tell.
TEST(EngineOrderSeconds, ReadsTheModuleFileAgain) {
  DataDir data;
  Bytes bytes = noise(37);
  const Bytes mod = four_channel_mod(3);
  bytes.insert(bytes.end(), mod.begin(), mod.end());
  ModuleHeader header{};
  ASSERT_EQ(load_module_bytes(data, bytes, header, 37), 0);
  // Each order lasts 0.48 s (the first also takes what sounds after the
  // end); order 3 is never played.
  for (uint16_t order = 1; order < 3; ++order) EXPECT_NEAR(engine_order_seconds(order), 0.48, 0.004) << order;
  // Zero means the order is known not to be played; a negative answer, as below, means the time
  // could not be found out.
  EXPECT_EQ(engine_order_seconds(3), 0.0);

  // Loaded afresh, and the file removed before any order of this load is asked for, so that the
  // answer needs the file.
  ASSERT_EQ(load_module_bytes(data, bytes, header, 37), 0);
  std::filesystem::remove(data.path() / "demo.gdm");
  EXPECT_LT(engine_order_seconds(0), 0);
}

// The orders timed while the dialogue waits serve the show's load of that
// file as it was; a file changed since then is timed again.
TEST(EngineOrderSeconds, PreparedTimesServeTheSameFileOnly) {
  // Order 2 tells the cases apart. With the file gone, 0.48 can only come from the prepared times;
  // the shorter module has just orders 0 and 1, so there the prepared 0.48 would be wrong and 0 is
  // right.
  struct Case {
    const char* what;
    bool replaced_before_load;
    bool removed_after_load;
    double order_2_seconds;
  } cases[] = {
      {"the same file, gone after the load: the times from before", false, true, 0.48},
      {"replaced by a shorter module before the load: its own times", true, false, 0.0},
  };
  for (const auto& c : cases) {
    DataDir data;
    write_file(data.path() / "demo.gdm", four_channel_mod(3));
    engine_prepare("demo.gdm");
    if (c.replaced_before_load) write_file(data.path() / "demo.gdm", four_channel_mod(2));
    int error = 0;
    // Opened here and not through load_module_bytes, which would write the file again between the
    // preparation and the load.
    auto file = DataFile::open("demo.gdm", error);
    ASSERT_TRUE(file) << error;
    ModuleHeader header{};
    uint16_t use_ems = 0;
    ASSERT_EQ(engine_load_module(*file, 0, use_ems, header), 0) << c.what;
    if (c.removed_after_load) std::filesystem::remove(data.path() / "demo.gdm");
    EXPECT_NEAR(engine_order_seconds(2), c.order_2_seconds, 0.004) << c.what;
  }
}

// The card found by itself, the module loaded from the data directory, and the music started.
void start_playing(const DataDir& data, const char* driver, const Bytes& module) {
  // A failed ASSERT leaves only this function, not the test that called it; a caller that cannot
  // go on must check HasFatalFailure.
  uint16_t port = detect_port;
  uint8_t irq = detect, dma = detect;
  ASSERT_EQ(engine_load_driver(driver, 0, 45, 4096, port, irq, dma), 0);
  ModuleHeader header{};
  ASSERT_EQ(load_module_bytes(data, module, header), 0);
  engine_start_output(4, 0);
  engine_start_music();
}

class EnginePlaying : public ::testing::Test {
 protected:
  void start(const char* driver, const Bytes& module) { start_playing(data, driver, module); }
  // The distinct orders heard over `seconds`, polled every 40 ms.
  std::vector<int> orders_over(double seconds) {
    std::vector<int> seen;
    // 25 polls make a second. At 40 ms apart none of the 480 ms orders can be skipped, and repeats
    // of the last order seen are dropped.
    for (int i = 0; i < seconds * 25; ++i) {
      // 255 asks for the current order without moving; a real order number would make the music
      // jump there.
      const int order = engine_music_order(255);
      if (seen.empty() || seen.back() != order) seen.push_back(order);
      delay_ms(40);
    }
    return seen;
  }
  DataDir data;
};

TEST_F(EnginePlaying, OrderAdvancesWithTimeAndLoops) {
  start("SB16.MSE", four_channel_mod(3));
  // The last of the 75 polls falls at 2.96 s, in the seventh order played (2.88 to 3.36 s), so the
  // list ends with the third start of order 0.
  EXPECT_EQ(orders_over(3.0), (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
}

TEST_F(EnginePlaying, OrderIsTheOneAtNow) {
  start("SB16.MSE", four_channel_mod(3));
  // Each order lasts 0.48 s.
  delay_ms(700);
  EXPECT_EQ(engine_music_order(255), 1);
  // 700 ms lay within order 1 (480 to 960 ms); 1100 ms lies within order 2 (960 to 1440 ms).
  delay_ms(400);
  EXPECT_EQ(engine_music_order(255), 2);
}

TEST_F(EnginePlaying, RowIsTheOneAtNow) {
  start("SB16.MSE", four_channel_mod(3));
  // Each row lasts 0.12 s, four to an order; the times fall mid-row.
  const struct {
    // Measured from the start of the music and in ascending order: the loop waits for the unsigned
    // difference, which would wrap if a time went back. At 800 ms, 320 ms of order 1 have passed,
    // which is row 2; 1500 ms is 60 ms into the second round.
    uint32_t at_ms;
    int order;
    int row;
  } heard[] = {{50, 0, 0}, {300, 0, 2}, {420, 0, 3}, {540, 1, 0}, {800, 1, 2}, {1500, 0, 0}};
  uint32_t now = 0;
  for (const auto& h : heard) {
    delay_ms(h.at_ms - now);
    now = h.at_ms;
    EXPECT_EQ(engine_music_order(255), h.order) << h.at_ms << " ms";
    EXPECT_EQ(engine_music_heard().order, h.order) << h.at_ms << " ms";
    EXPECT_EQ(engine_music_heard().row, h.row) << h.at_ms << " ms";
  }
}

TEST_F(EnginePlaying, MovingToAnOrder) {
  start("SB16.MSE", four_channel_mod(3));
  delay_ms(300);
  EXPECT_EQ(engine_music_order(2), 2);
  EXPECT_EQ(engine_music_order(255), 2);
  EXPECT_EQ(engine_music_heard().row, 0) << "an order is entered at its first row";
  // Longer than the 480 ms of order 2, the last one, so the music has looped. Without the move,
  // 800 ms would still be in order 1.
  delay_ms(500);
  EXPECT_EQ(engine_music_order(255), 0);
}

TEST_F(EnginePlaying, SilentOutputKeepsTheMusicsClock) {
  start("", four_channel_mod(3));
  delay_ms(700);
  EXPECT_EQ(engine_music_order(255), 1);
}

TEST_F(EnginePlaying, StoppedMusicIsSilent) {
  start("SB16.MSE", four_channel_mod(3));
  engine_stop_music();
  // Filled with ones, so that a render that leaves the buffer alone is not taken for silence. The
  // buffer counts samples, two a frame, while render counts frames.
  std::vector<int16_t> out(2 * 1000, 1);
  engine_audio_source().render(out.data(), 1000);
  EXPECT_EQ(out, std::vector<int16_t>(out.size(), 0));
}

// What the card plays: 8-bit cards keep the upper byte only, mono cards one channel.
TEST_F(EnginePlaying, OutputIsShapedByTheCard) {
  struct Case {
    const char* driver;
    int channels;
    bool eight_bit;
  } cases[] = {{"SB1X.MSE", 1, true}, {"SBPRO.MSE", 2, true}, {"SB16.MSE", 2, false}};
  for (const auto& c : cases) {
    // One DataDir serves all three cards here, so the engine must be cleared by hand between them.
    reset_engine();
    start(c.driver, four_channel_mod(3));
    ASSERT_EQ(engine_output_format().channels, c.channels) << c.driver;
    std::vector<int16_t> out(static_cast<size_t>(c.channels) * 4000);
    engine_audio_source().render(out.data(), 4000);
    // An 8-bit sample sits in the upper byte, which makes it a multiple of 256, negative ones
    // included. Silence would pass that test too, hence the separate check for sound.
    bool sound = false, coarse = true;
    for (int16_t s : out) {
      sound |= s != 0;
      coarse &= s % 256 == 0;
    }
    EXPECT_TRUE(sound) << c.driver;
    EXPECT_EQ(coarse, c.eight_bit) << c.driver;
  }
}

TEST_F(EnginePlaying, FreeDriverTwiceIsHarmless) {
  start("SB16.MSE", four_channel_mod(3));
  engine_stop_music();
  engine_stop_output();
  engine_free_module();
  engine_free_driver();
  engine_free_driver();
  // With driver and module both gone the question must still be answerable, and the answer is 0.
  EXPECT_EQ(engine_music_order(255), 0);
}

// A sound card played by hand: the test says how much has been handed to it
// and how much of that it still holds.
struct HandFedCard {
  AudioSource* source = nullptr;
  int channels = 2;
  bool open = false;
  uint64_t heard = 0;
  // Renders `frames` and counts all but `held` of them as heard. `held` must not exceed `frames`,
  // as the subtraction is unsigned.
  void play(size_t frames, size_t held) {
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    source->render(out.data(), frames);
    heard += frames - held;
  }
};

class HandFedDevice final : public AudioDevice {
 public:
  // Keeps a reference only: the device is handed away, while the test goes on reading and feeding
  // the card, which must therefore outlive it.
  explicit HandFedDevice(HandFedCard& card) : card_(card) {}
  bool open(const AudioFormat& format, AudioSource* source) override {
    // Replaces the whole card, so the count of frames heard starts again from zero with each
    // opening.
    card_ = HandFedCard{source, format.channels, true, 0};
    return true;
  }
  // Nothing runs by itself: sound is pulled from the source only when the test calls play on the
  // card.
  void start() override {}
  void stop() override {}
  void pause() override {}
  void resume(bool) override {}
  void close() override { card_.open = false; }
  bool is_open() const override { return card_.open; }
  uint64_t frames_heard() override { return card_.heard; }

 private:
  HandFedCard& card_;
};

// A display whose pictures are seen this long after their present.
class LateDisplay final : public Display {
 public:
  explicit LateDisplay(std::chrono::nanoseconds delay) : delay_(delay) {}
  bool show(std::string&) override { return true; }
  bool shows_pictures() const override { return false; }
  void present(const ShownFrame&) override {}
  std::chrono::nanoseconds picture_delay() const override { return delay_; }
  void close() override {}

 private:
  std::chrono::nanoseconds delay_;
};

// In real time the show looks at the order that sounds when its picture
// reaches the screen; the order and row as heard stay those of now.
TEST(EngineInRealTime, OrderIsTheOneHeardWhenThePictureIsSeen) {
  // With 460 ms heard, the order asked for is the one at 460 plus the delay: 470 ms is still order
  // 0, 500 and 560 ms are order 1, which begins at 480.
  struct Case {
    int delay_ms;
    int order;
  } cases[] = {{0, 0}, {10, 0}, {40, 1}, {100, 1}};
  for (const Case& c : cases) {
    // Declared before the DataDir, so destroyed after it: the device's reference stays valid while
    // the DataDir's destructor resets the engine and drops the machine.
    HandFedCard card;
    DataDir data;
    // Comes after the DataDir, which sets up virtual time and the machine, and before the music
    // starts, so that the engine opens this device under the real clock.
    use_real_time(std::make_unique<ThreadedRealTime>());
    clock_start(false);
    use_audio_device(std::make_unique<HandFedDevice>(card));
    Machine::current().vga().use_display(
        std::make_unique<LateDisplay>(std::chrono::milliseconds(c.delay_ms)));
    set_video_mode(0x13);
    start_playing(data, "SB16.MSE", four_channel_mod(3));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(card.open);
    // Orders last 0.48 s, rows 0.12 s: 0.6 s handed over, 0.46 s of it heard.
    const auto ms = [](int n) { return static_cast<size_t>(engine_output_format().rate) * n / 1000; };
    // At 44100 Hz this renders 26460 frames and holds back 6174, leaving 20286 heard. The 140 ms
    // in hand exceed the longest delay in the cases, so the order looked ahead to has already been
    // rendered.
    card.play(ms(600), ms(140));
    EXPECT_EQ(engine_music_order(255), c.order) << c.delay_ms << " ms";
    const MusicPosition heard = engine_music_heard();
    // The position heard ignores the display's delay: 460 ms is in row 3 of order 0 (360 to 480
    // ms) in every case.
    EXPECT_EQ(heard.order, 0) << c.delay_ms << " ms";
    EXPECT_EQ(heard.row, 3) << c.delay_ms << " ms";
    reset_engine();
  }
}

}  // namespace
