#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/files/files.h"

// The header record that engine_load_module fills. Offsets 82 to 113 hold one
// byte per channel: FFh for a channel the module does not use.
using ModuleHeader = std::array<uint8_t, 157>;
constexpr int channel_table_offset = 82;
constexpr int channel_table_size = 32;

// The music engine: the ten operations the demo uses. A status is 16-bit, 0 for success.
uint16_t engine_load_driver(std::string_view driver_file, uint32_t driver_offset, uint16_t mixing_rate,
                            uint16_t buffer_size, uint16_t& base_port, uint8_t& irq, uint8_t& dma_channel);
uint16_t engine_ems_present();
uint16_t engine_load_module(DataFile& module_file, uint32_t module_offset, uint16_t& use_ems,
                            ModuleHeader& module_header);
uint16_t engine_start_output(uint8_t channel_count, uint8_t reserved);
void engine_start_music();
// 255 (-1) only asks for the order being played; any other value moves there.
uint16_t engine_music_order(uint8_t order);
// The order and row being heard now (0 and 0 when nothing plays), for the
// figures a viewer sees; the show itself asks engine_music_order.
struct MusicPosition {
  int order = 0;
  int row = 0;
};
MusicPosition engine_music_heard();
void engine_stop_music();
void engine_stop_output();
void engine_free_module();
void engine_free_driver();

// Reads the module once and lets it go, while the dialogue waits for its key:
// what libopenmpt makes with the first module of a program (its resampler's
// tables, in the browser the compiled code of its loader) is then made, and
// the music's load takes only its own time. It also times the module's
// orders, which engine_order_seconds then gives for a load of the same file,
// unchanged since, without reading it again. Changes nothing the show sees.
void engine_prepare(std::string_view module_name);

// One pass through the loaded module in seconds; 0 when none is loaded.
double engine_module_seconds();

// The seconds one pass through the loaded module, its jumps followed, spends
// in this order: 0 when it never plays it, negative when none is loaded or it
// cannot be told.
double engine_order_seconds(uint16_t order);

// When one pass through the loaded module first comes to this order, in
// seconds from its start: negative when it never does, none is loaded or it
// cannot be told.
double engine_order_first_seconds(uint16_t order);

// The seconds of output the listener has heard (0 without a driver).
double engine_seconds_heard();

// Calls listener after each release of the driver (nullptr: none), so that a
// test build of the program can show which endings release it.
void engine_on_driver_released(void (*listener)());

// Puts the engine back as it is when the program starts (for tests).
void reset_engine();
// The same for a show that starts again inside the program, but for what the
// dialogue's wait prepared (the times of the music's orders), which a file
// unchanged since still has.
void restart_engine();
