/*
 * Asks for the sound card by single key presses, loads the driver that goes with the answer and
 * keeps the settings in the shared SoundState. Each select function shows its lines through
 * run_menu and has choice turn the key into a table index, with -1 for a key outside the menu.
 * sound_setup has to come before load_music, which reads the use_ems it stores.
 */
#include "sound/setup.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/exit/exit.h"
#include "platform/machine/options.h"
#include "sound/engine.h"
#include "sound/messages.h"
#include "sound/music.h"
#include "sound/sound_state.h"

namespace {

// Shown as the last line of a menu but not counted in the number of options given to choice.
constexpr std::string_view any_other_key = "   Any other key for auto-detect.";

// Waits for one key and returns it as read; the caller decides which keys count.
template <size_t N>
uint8_t run_menu(std::string_view title, const std::array<std::string_view, N>& lines) {
  console_end_line();
  console_write(title);
  console_end_line();
  for (auto line : lines) {
    console_write(line);
    console_end_line();
  }
  return read_key();
}

// The card's number, or -1 for any other key.
int choice(uint8_t key, int options) { return key >= '1' && key < '1' + options ? key - '1' : -1; }

std::string select_sound_card() {
  static constexpr std::array<std::string_view, 6> lines = {
      "   1. Gravis Ultrasound",    "   2. Sound Bl\x91ster 1.0", "   3. Sound Bl\x91ster 2.0",
      "   4. Sound Bl\x91ster Pro", "   5. Sound Bl\x91ster 16",  "   6. Pro Audio Spectrum"};
  static constexpr std::array<std::string_view, 6> files = {"GUS.MSE",   "SB1X.MSE", "SB2X.MSE",
                                                            "SBPRO.MSE", "SB16.MSE", "PAS.MSE"};
  // The two tables run in parallel, so a new card needs its line and its file at the same
  // position. Key '5' gives index 4, which is SB16.MSE.
  const int card = choice(run_menu(" Select Sound Card: ", lines), 6);
  // No card chosen: the engine plays without sound.
  return card < 0 ? std::string() : std::string(files[card]);
}

uint16_t select_base_port() {
  static constexpr std::array<std::string_view, 7> lines = {
      "   1. 210h", "   2. 220h", "   3. 230h", "   4. 240h", "   5. 250h", "   6. 260h", any_other_key};
  const int port = choice(run_menu(" Select Base I/O Address: ", lines), 6);
  // The ports are evenly spaced, so they are computed: key '2' gives index 1 and 0x220, key '6'
  // gives 0x260. 0xFFFF asks for auto-detection.
  return port < 0 ? 0xFFFF : static_cast<uint16_t>(0x210 + 0x10 * port);
}

uint8_t select_irq() {
  static constexpr std::array<std::string_view, 7> lines = {"   1. IRQ 2", "   2. IRQ 3",  "   3. IRQ 5",
                                                            "   4. IRQ 7", "   5. IRQ 11", "   6. IRQ 12",
                                                            any_other_key};
  // The levels have gaps, so they come from a table in the order of the menu lines: key '5' gives
  // IRQ 11.
  static constexpr std::array<uint8_t, 6> levels = {2, 3, 5, 7, 11, 12};
  const int irq = choice(run_menu(" Select IRQ: ", lines), 6);
  return irq < 0 ? 0xFF : levels[irq];
}

uint8_t select_dma_channel() {
  static constexpr std::array<std::string_view, 5> lines = {"   1. DMA Channel 1", "   2. DMA Channel 2",
                                                            "   3. DMA Channel 3", "   4. DMA Channel 5",
                                                            any_other_key};
  static constexpr std::array<uint8_t, 4> channels = {1, 2, 3, 5};
  // There are five lines but four options, so key '5' counts as any other key and gives 0xFF.
  const int dma = choice(run_menu(" Select DMA Channel: ", lines), 4);
  return dma < 0 ? 0xFF : channels[dma];
}

}  // namespace

void sound_setup() {
  SoundState& s = sound_state();
  console_write("If soundcard is not detected, please write \"DEMO -S\"");
  console_end_line();
  s.driver_file = select_sound_card();
  // These are the same auto-detect values the menus return for any other key, so they hold when
  // the port, IRQ and DMA menus are not shown.
  s.base_port = 0xFFFF;
  s.irq = 0xFF;
  s.dma_channel = 0xFF;
  // Only the first argument is looked at; the switch in a later place has no effect.
  const std::string first = first_argument();
  if (first == "-s" || first == "-S") {
    s.base_port = select_base_port();
    s.irq = select_irq();
    s.dma_channel = select_dma_channel();
  }
  s.mixing_rate = 45;
  s.buffer_size = 4096;
  const uint16_t code =
      engine_load_driver(s.driver_file, 0, s.mixing_rate, s.buffer_size, s.base_port, s.irq, s.dma_channel);
  // A driver that fails to load ends the program here, before the exit routine is set, so
  // engine_free_driver is registered only after a load without an error message.
  if (const auto message = driver_error_message(code)) fatal_error(*message);
  set_exit_routine(engine_free_driver);
  // Any nonzero answer is stored as 1, the form load_music hands on to the engine.
  s.use_ems = engine_ems_present() != 0 ? 1 : 0;
}
