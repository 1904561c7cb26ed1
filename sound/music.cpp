#include "sound/music.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/console/console.h"
#include "platform/exit/exit.h"
#include "platform/files/files.h"
#include "platform/machine/options.h"
#include "platform/machine/show.h"
#include "sound/channel_table.h"
#include "sound/engine.h"
#include "sound/messages.h"
#include "sound/sound_state.h"

uint16_t count_channels(const ModuleHeader& header) {
  const auto first = header.begin() + channel_table_offset;
  return static_cast<uint16_t>(channel_table_size -
                               std::count(first, first + channel_table_size, uint8_t{0xFF}));
}

void fatal_error(std::string_view message) {
  console_end_line();
  console_write(message);
  console_end_line();
  exit_program(0);
}

void load_music(std::string_view file_name) {
  SoundState& s = sound_state();
  int open_error = 0;
  s.module_file = DataFile::open(file_name, open_error);
  if (!s.module_file) fatal_error("Module does not exist");
  const uint16_t code = engine_load_module(*s.module_file, 0, s.use_ems, s.module_header);
  if (const auto message = module_error_message(code)) fatal_error(*message);
  const int close_error = s.module_file->close();
  s.module_file.reset();
  set_progress_total(engine_module_seconds());
  if (close_error != 0) runtime_error_stop(close_error, "load_music(" + std::string(file_name) + ")");
  s.channel_count = count_channels(s.module_header);
  engine_start_output(static_cast<uint8_t>(s.channel_count), 0);
  engine_start_music();
}

void stop_music() {
  engine_stop_music();
  engine_stop_output();
  engine_free_module();
}

void release_sound() { engine_free_driver(); }

void expect_end_order(uint16_t end_order) {
  SoundState& s = sound_state();
  s.end_order = end_order;
  s.scene_began_at = engine_seconds_heard();
  if (!engine_plays_order(end_order)) {
    std::fprintf(stderr, "demo: the music never plays order %u; scene %d runs until it is stopped\n",
                 unsigned{end_order}, show_scene());
  }
}

uint16_t poll_end_order() {
  const uint16_t order = engine_music_order(255);
  const SoundState& s = sound_state();
  if (order == s.end_order || !options().virtual_time()) return order;
  const double pass = engine_module_seconds();
  if (pass > 0 && engine_seconds_heard() - s.scene_began_at > pass) {
    std::fprintf(stderr,
                 "demo: the music has been through its whole sequence without order %u; scene %d would "
                 "never end, so the run stops here\n",
                 unsigned{s.end_order}, show_scene());
    exit_program(never_ending_exit_code);
  }
  return order;
}
