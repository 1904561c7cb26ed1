// The music engine over libopenmpt: the only file that includes it.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <istream>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/audio/audio_out.h"
#include "platform/files/files.h"
#include "platform/machine/show.h"
#include "sound/driver_file.h"
#include "sound/engine.h"
#include "sound/engine_output.h"

namespace {

// Status codes the engine reports (the caller's tables give their messages).
namespace status {
constexpr uint16_t ok = 0;
constexpr uint16_t port_refused = 1;
constexpr uint16_t irq_refused = 2;
constexpr uint16_t dma_not_detected = 3;
constexpr uint16_t dma_refused = 4;
constexpr uint16_t device_silent = 6;
constexpr uint16_t no_memory_for_driver = 9;
constexpr uint16_t not_a_driver = 10;
constexpr uint16_t driver_read_failure = 11;
constexpr uint16_t no_driver = 0xFFFF;

constexpr uint16_t module_corrupt = 1;
constexpr uint16_t module_unknown_format = 3;
constexpr uint16_t module_no_memory = 4;
}  // namespace status

constexpr uint8_t ask_order = 255;
// The music is read, and its order and row looked at, in pieces of at most
// this many frames (0.73 ms at 44.1 kHz): the show learns of a new order no
// later than that after it sounds.
constexpr size_t chunk_frames = 32;
constexpr size_t history_limit = 4096;
constexpr uint16_t detect_port = 0xFFFF;
constexpr uint8_t detect_setting = 0xFF;

struct OrderMark {
  uint64_t frame;  // the first frame rendered at this order and row
  int order;
  int row;
};

// How long one pass of a module spends in each order, looked at in the file
// of that stamp.
struct OrderScan {
  FileStamp stamp;
  std::vector<double> seconds;
  // When the pass first comes to each order (negative: never).
  std::vector<double> first;
};

// The scan done while the dialogue waited, of the module file of that name
// (from its start).
struct PreparedScan {
  std::string module_name;
  OrderScan scan;
};

struct EngineState {
  bool driver_loaded = false;
  std::optional<CardProfile> card;  // none: silent output
  AudioFormat format;
  int khz = 0;
  int buffer_bytes = 0;
  std::unique_ptr<openmpt::module_ext> module;
  // Where the module file is, for a second look at its order sequence.
  std::string module_name;
  uint32_t module_offset = 0;
  // The seconds one pass of the music spends in each order, and when it
  // first comes to each (negative: never), once looked at.
  std::optional<std::vector<double>> order_seconds;
  std::vector<double> order_first_seconds;
  std::optional<PreparedScan> prepared_scan;
  bool playing = false;
  uint8_t channel_count = 0;
  uint64_t frames_rendered = 0;  // since the output was opened
  bool skipping = false;         // every channel muted for a run-up's skip
  std::deque<OrderMark> orders;
};

openmpt::ext::interactive* interactive_of(openmpt::module_ext& module) {
  return static_cast<openmpt::ext::interactive*>(module.get_interface(openmpt::ext::interactive_id));
}

void apply_channel_count(EngineState& s);

class Engine final : public AudioSource {
 public:
  // libopenmpt's warnings go nowhere: the demo's console is its own.
  std::ostream quiet_log{nullptr};
  std::mutex mutex;
  EngineState state;
  // Told of each release of the driver; kept over reset_engine.
  void (*released_listener)() = nullptr;

  void render(int16_t* interleaved, size_t frames) override {
    unmute_after_skip();
    render_in_pieces(interleaved, frames, chunk_frames);
  }

  // Every channel muted, the mixer has nothing to mix, read in one piece: the
  // module still plays its patterns, so its orders and rows come as ever at
  // the end of each read, where the show asks them.
  void skip(int16_t* interleaved, size_t frames) override {
    {
      std::lock_guard lock(mutex);
      if (!state.skipping && state.module) {
        if (auto* interactive = interactive_of(*state.module)) {
          for (int32_t c = 0; c < state.module->get_num_channels(); ++c)
            interactive->set_channel_mute_status(c, true);
          state.skipping = true;
        }
      }
    }
    render_in_pieces(interleaved, frames, frames);
  }

  // The channels the card plays, heard again.
  void unmute_after_skip() {
    std::lock_guard lock(mutex);
    if (!state.skipping) return;
    state.skipping = false;
    apply_channel_count(state);
  }

  void render_in_pieces(int16_t* interleaved, size_t frames, size_t piece_frames) {
    std::lock_guard lock(mutex);
    render_pieces(interleaved, frames, piece_frames);
  }

  // Out of line, with nothing of its own to destroy: in the browser, where
  // exceptions are the runtime's, each call that may throw while something
  // waits to be destroyed (the lock) goes through a JavaScript wrapper, and so
  // only the call to this does, not each piece's.
  [[gnu::noinline]] void render_pieces(int16_t* interleaved, size_t frames, size_t piece_frames) {
    const auto channels = static_cast<size_t>(state.format.channels);
    while (frames > 0) {
      const size_t count = std::min(frames, piece_frames);
      mix(interleaved, count);
      state.frames_rendered += count;
      if (state.module && state.playing) mark_position();
      interleaved += count * channels;
      frames -= count;
    }
  }

  // Where the module stands now, marked when its order or row changes.
  void mark_position() {
    const int order = state.module->get_current_order();
    const int row = state.module->get_current_row();
    if (!state.orders.empty() && state.orders.back().order == order && state.orders.back().row == row) return;
    state.orders.push_back({state.frames_rendered, order, row});
    if (state.orders.size() > history_limit) state.orders.pop_front();
  }

  // The mark in force at a frame (the first one before the marks begin).
  OrderMark mark_at(uint64_t frame) const {
    const auto& marks = state.orders;
    if (marks.empty()) return {};
    const auto later = std::upper_bound(marks.begin(), marks.end(), frame,
                                        [](uint64_t f, const OrderMark& mark) { return f < mark.frame; });
    return later == marks.begin() ? marks.front() : *std::prev(later);
  }

  // Marks before the one in force at the frame heard are no longer needed.
  void forget_before(uint64_t heard) {
    while (state.orders.size() > 1 && state.orders[1].frame <= heard) state.orders.pop_front();
  }

 private:
  void mix(int16_t* out, size_t count) {
    const size_t samples = count * static_cast<size_t>(state.format.channels);
    size_t got = 0;
    if (state.module && state.playing) {
      const auto rate = state.format.rate;
      got = state.format.channels == 1 ? state.module->read(rate, count, out)
                                       : state.module->read_interleaved_stereo(rate, count, out);
      got *= static_cast<size_t>(state.format.channels);
    }
    std::fill(out + got, out + samples, int16_t{0});
    // An 8-bit card keeps only the upper byte of each sample.
    if (state.format.bits == 8) {
      for (size_t i = 0; i < got; ++i) out[i] = static_cast<int16_t>(out[i] & ~0xFF);
    }
  }
};

Engine& engine() {
  static Engine instance;
  return instance;
}

// The frames heard so far, 0 before a card is set up. Asked without the
// engine's lock: the output may be rendering through the engine meanwhile.
uint64_t frames_heard(Engine& e) {
  bool loaded = false;
  {
    std::lock_guard lock(e.mutex);
    loaded = e.state.driver_loaded;
  }
  return loaded ? audio_frames_heard() : 0;
}

int filter_length(Interpolation interpolation) {
  switch (interpolation) {
    case Interpolation::none:
      return 1;
    case Interpolation::linear:
      return 2;
    case Interpolation::cubic:
      return 4;
    case Interpolation::sinc:
      return 8;
  }
  return 1;
}

// Channels at or above the output's count are not heard.
void apply_channel_count(EngineState& s) {
  if (!s.module) return;
  auto* interactive = interactive_of(*s.module);
  if (!interactive) return;
  for (int32_t channel = 0; channel < s.module->get_num_channels(); ++channel)
    interactive->set_channel_mute_status(channel, channel >= s.channel_count);
}

void apply_card(EngineState& s) {
  if (!s.module || !s.card) return;
  s.module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                             filter_length(s.card->interpolation));
}

// Opens the platform output for the state's format; the frame count starts again.
bool open_output(Engine& e, const AudioFormat& format) {
  {
    std::lock_guard lock(e.mutex);
    e.state.format = format;
    e.state.frames_rendered = 0;
    e.state.orders.clear();
  }
  return audio_open(format, &e);
}

AudioFormat card_format(const CardProfile& card, int khz, int voices, int buffer_bytes) {
  AudioFormat format;
  format.rate = card.output_rate(khz, voices);
  format.channels = card.channels;
  format.bits = card.bits;
  format.buffer_bytes = buffer_bytes;
  return format;
}

// A setting the card takes, or auto-detect's answer in its place.
template <typename T>
std::optional<T> settle(T requested, T detect, const std::optional<T>& detected,
                        const std::vector<T>& accepted) {
  if (requested == detect) return detected;
  if (std::find(accepted.begin(), accepted.end(), requested) == accepted.end()) return std::nullopt;
  return requested;
}

std::optional<std::string> read_driver_text(std::string_view driver_file, uint32_t offset, uint16_t& code) {
  int error = 0;
  auto file = DataFile::open(driver_file, error);
  code = status::driver_read_failure;
  if (!file) return std::nullopt;
  const int64_t size = file->size();
  if (file->error() != 0 || size < offset || !file->seek(offset)) return std::nullopt;
  std::string text;
  try {
    text.resize(static_cast<size_t>(size - offset));
  } catch (const std::bad_alloc&) {
    code = status::no_memory_for_driver;
    return std::nullopt;
  }
  if (file->read(text.data(), text.size()) != text.size() || file->error() != 0) return std::nullopt;
  file->close();
  code = status::ok;
  return text;
}

// The module file from an offset to its end, read in pieces as libopenmpt
// asks for them, so that no whole copy of it is made beside the file's own.
// A read that fails is remembered: a module cut short by the disk is corrupt,
// not one that ends early.
class ModuleFileBuffer final : public std::streambuf {
 public:
  ModuleFileBuffer(DataFile& file, int64_t begin, int64_t end)
      : file_(file), begin_(begin), length_(end - begin), buffer_(piece_bytes) {}

  bool failed() const { return failed_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const int64_t wanted = std::min<int64_t>(length_ - next_, static_cast<int64_t>(buffer_.size()));
    if (wanted <= 0) return traits_type::eof();
    size_t got = 0;
    if (file_.seek(begin_ + next_)) got = file_.read(buffer_.data(), static_cast<size_t>(wanted));
    if (got < static_cast<size_t>(wanted) || file_.error() != 0) failed_ = true;
    if (got == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    next_ += static_cast<int64_t>(got);
    return traits_type::to_int_type(*gptr());
  }

  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    const int64_t here = next_ - (egptr() - gptr());
    const int64_t from = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? here : length_;
    return seekpos(pos_type(from + offset), which);
  }

  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    const int64_t target = position;
    if (!(which & std::ios_base::in) || target < 0 || target > length_) return pos_type(off_type(-1));
    // Within the piece held, only the reading point moves.
    const int64_t held_from = next_ - (egptr() - eback());
    if (eback() != nullptr && target >= held_from && target < next_) {
      setg(eback(), eback() + (target - held_from), egptr());
    } else {
      next_ = target;
      setg(nullptr, nullptr, nullptr);
    }
    return position;
  }

 private:
  static constexpr size_t piece_bytes = 64 * 1024;
  DataFile& file_;
  int64_t begin_;
  int64_t length_;
  int64_t next_ = 0;  // the offset after the piece held
  std::vector<char> buffer_;
  bool failed_ = false;
};

// The module in the file from begin to end: in place where the file system
// holds the file in memory already, else read in pieces.
struct ModuleSource {
  DataFile& file;
  int64_t begin;
  int64_t end;

  std::span<const uint8_t> bytes() const {
    const std::span<const uint8_t> whole = file.in_memory();
    if (whole.size() != static_cast<size_t>(end)) return {};
    return whole.subspan(static_cast<size_t>(begin));
  }
};

// Whether libopenmpt knows the format; nothing on a read failure.
std::optional<bool> known_format(const ModuleSource& source) {
  constexpr auto flags = openmpt::probe_file_header_flags_default2;
  constexpr int success = openmpt::probe_file_header_result_success;
  if (const auto bytes = source.bytes(); !bytes.empty())
    return openmpt::probe_file_header(flags, bytes.data(), bytes.size(), bytes.size()) == success;
  ModuleFileBuffer buffer(source.file, source.begin, source.end);
  std::istream stream(&buffer);
  const int probed = openmpt::probe_file_header(flags, stream);
  if (buffer.failed()) return std::nullopt;
  return probed == success;
}

// libopenmpt's module; nothing on a read failure.
std::unique_ptr<openmpt::module_ext> read_module(const ModuleSource& source, std::ostream& log,
                                                 const std::map<std::string, std::string>& ctls = {}) {
  if (const auto bytes = source.bytes(); !bytes.empty())
    return std::make_unique<openmpt::module_ext>(bytes.data(), bytes.size(), log, ctls);
  ModuleFileBuffer buffer(source.file, source.begin, source.end);
  std::istream stream(&buffer);
  auto module = std::make_unique<openmpt::module_ext>(stream, log, ctls);
  if (buffer.failed()) return nullptr;
  return module;
}

}  // namespace

AudioSource& engine_audio_source() { return engine(); }

AudioFormat engine_output_format() {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  return e.state.format;
}

uint16_t engine_load_driver(std::string_view driver_file, uint32_t driver_offset, uint16_t mixing_rate,
                            uint16_t buffer_size, uint16_t& base_port, uint8_t& irq, uint8_t& dma_channel) {
  engine_free_driver();
  Engine& e = engine();
  const int khz = mixing_rate & 0xFF;
  const int buffer_bytes = (buffer_size >> 8) * 256;

  if (driver_file.empty()) {
    AudioFormat silent;
    silent.silent = true;
    silent.buffer_bytes = buffer_bytes;
    if (!open_output(e, silent)) return status::device_silent;
    std::lock_guard lock(e.mutex);
    e.state.driver_loaded = true;
    e.state.card.reset();
    e.state.khz = khz;
    e.state.buffer_bytes = buffer_bytes;
    return status::ok;
  }

  uint16_t code = status::ok;
  const auto text = read_driver_text(driver_file, driver_offset, code);
  if (!text) return code;
  auto parsed = parse_driver_file(*text);
  if (!parsed.profile) return status::not_a_driver;
  const CardProfile& card = *parsed.profile;

  const auto port = settle(base_port, detect_port, card.default_port, card.ports);
  if (!port) return status::port_refused;
  const auto irq_level = settle(irq, detect_setting, card.default_irq, card.irqs);
  if (!irq_level) return status::irq_refused;
  const auto dma = settle(dma_channel, detect_setting, card.default_dma, card.dmas);
  if (!dma) return dma_channel == detect_setting ? status::dma_not_detected : status::dma_refused;

  if (!open_output(e, card_format(card, khz, 0, buffer_bytes))) return status::device_silent;
  base_port = *port;
  irq = *irq_level;
  dma_channel = *dma;
  std::lock_guard lock(e.mutex);
  e.state.driver_loaded = true;
  e.state.card = card;
  e.state.khz = khz;
  e.state.buffer_bytes = buffer_bytes;
  apply_card(e.state);
  return status::ok;
}

// This machine has no expanded-memory manager; the engine takes its memory from the heap.
uint16_t engine_ems_present() { return 0; }

namespace {
std::optional<OrderScan> scan_order_seconds(const std::string& name, uint32_t offset, std::ostream& log);
}  // namespace

void engine_prepare(std::string_view module_name) {
  // The module is read and let go: what libopenmpt makes once per program (its
  // resampler's tables) is made, and in the browser its loader's code compiled.
  // Its orders are timed too, which the show asks once its first frame is out
  // (at a time the sound has little buffered ahead).
  int open_error = 0;
  auto file = DataFile::open(module_name, open_error);
  if (!file) return;
  const int64_t size = file->size();
  if (file->error() != 0 || size <= 0) return;
  Engine& e = engine();
  try {
    read_module({*file, 0, size}, e.quiet_log);
    auto scan = scan_order_seconds(file->name(), 0, e.quiet_log);
    if (!scan) return;
    std::lock_guard lock(e.mutex);
    e.state.prepared_scan = PreparedScan{file->name(), std::move(*scan)};
  } catch (const std::exception&) {
    // The show's own load says what is wrong with it.
  }
}

uint16_t engine_load_module(DataFile& module_file, uint32_t module_offset, uint16_t& /*use_ems*/,
                            ModuleHeader& module_header) {
  Engine& e = engine();
  std::unique_ptr<openmpt::module_ext> module;
  try {
    const int64_t size = module_file.size();
    if (module_file.error() != 0 || size < module_offset || !module_file.seek(module_offset))
      return status::module_corrupt;
    if (size == module_offset) return status::module_unknown_format;
    const ModuleSource source{module_file, module_offset, size};
    const auto known = known_format(source);
    if (!known) return status::module_corrupt;
    if (!*known) return status::module_unknown_format;
    module = read_module(source, e.quiet_log);
    if (!module) return status::module_corrupt;
    module->set_repeat_count(-1);
    // No dither: the same run must give the same samples.
    module->ctl_set_integer("dither", 0);
  } catch (const std::bad_alloc&) {
    return status::module_no_memory;
  } catch (const openmpt::exception&) {
    return status::module_corrupt;
  }

  // The file the scan was done on, unchanged since.
  const auto stamp = module_file.stamp();

  module_header.fill(0);
  const std::string title = module->get_metadata("title");
  std::memcpy(module_header.data(), title.data(), std::min<size_t>(title.size(), 32));
  const int channels = module->get_num_channels();
  for (int k = 0; k < channel_table_size; ++k)
    module_header[channel_table_offset + k] = k < channels ? static_cast<uint8_t>(k) : 0xFF;

  std::lock_guard lock(e.mutex);
  e.state.module = std::move(module);
  e.state.module_name = module_file.name();
  e.state.module_offset = module_offset;
  e.state.order_seconds.reset();
  const auto& prepared = e.state.prepared_scan;
  if (prepared && stamp && module_offset == 0 && prepared->module_name == module_file.name() &&
      prepared->scan.stamp == *stamp) {
    e.state.order_seconds = prepared->scan.seconds;
    e.state.order_first_seconds = prepared->scan.first;
  }
  e.state.playing = false;
  apply_card(e.state);
  apply_channel_count(e.state);
  return status::ok;
}

uint16_t engine_start_output(uint8_t channel_count, uint8_t /*reserved*/) {
  Engine& e = engine();
  std::optional<AudioFormat> reopen;
  {
    std::lock_guard lock(e.mutex);
    if (!e.state.driver_loaded) return status::no_driver;
    e.state.channel_count = channel_count;
    apply_channel_count(e.state);
    // A card that shares its mixing among the voices plays slower with more of them.
    if (e.state.card) {
      const AudioFormat wanted = card_format(*e.state.card, e.state.khz, channel_count, e.state.buffer_bytes);
      if (wanted.rate != e.state.format.rate) reopen = wanted;
    }
  }
  uint16_t code = status::ok;
  if (reopen) {
    audio_close();
    if (!open_output(e, *reopen)) {
      // The device is gone: the music's clock still runs, without sound.
      AudioFormat silent;
      silent.silent = true;
      open_output(e, silent);
      code = status::device_silent;
    }
  }
  audio_start();
  return code;
}

void engine_start_music() {
  Engine& e = engine();
  bool loaded = false;
  {
    std::lock_guard lock(e.mutex);
    loaded = e.state.driver_loaded;
  }
  // What was rendered before now stays silent: the music begins at this moment.
  if (loaded) audio_frames_heard();
  std::lock_guard lock(e.mutex);
  if (!e.state.module) return;
  e.state.module->set_position_order_row(0, 0);
  e.state.playing = true;
  e.state.orders.clear();
  e.mark_position();
}

uint16_t engine_music_order(uint8_t order) {
  Engine& e = engine();
  // The show looks at the order to change its pictures: the order that
  // sounds as the picture it draws next is seen.
  const uint64_t heard = frames_heard(e);
  const int64_t delay_ns = show_picture_delay().count();
  std::lock_guard lock(e.mutex);
  const uint64_t seen = heard + static_cast<uint64_t>(delay_ns * e.state.format.rate / 1'000'000'000);
  if (order != ask_order && e.state.module) {
    e.state.module->set_position_order_row(order, 0);
    e.state.orders.clear();
    e.mark_position();
    return static_cast<uint16_t>(e.state.orders.back().order & 0xFF);
  }
  e.forget_before(heard);
  return static_cast<uint16_t>(e.mark_at(seen).order & 0xFF);
}

MusicPosition engine_music_heard() {
  Engine& e = engine();
  const uint64_t heard = frames_heard(e);
  std::lock_guard lock(e.mutex);
  e.forget_before(heard);
  const OrderMark mark = e.mark_at(heard);
  return {mark.order & 0xFF, mark.row};
}

void engine_stop_music() {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  e.state.playing = false;
}

void engine_stop_output() {
  Engine& e = engine();
  {
    std::lock_guard lock(e.mutex);
    if (!e.state.driver_loaded) return;
  }
  audio_stop();
}

double engine_module_seconds() {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  return e.state.module ? e.state.module->get_duration_seconds() : 0.0;
}

namespace {

// How finely the sequence is looked at: an order lasts at least a row, and a
// row at the fastest tempo 10 ms; its time is counted in steps of 2 ms, which
// keeps a pass of a long module to a few milliseconds of work.
constexpr int scan_rate = 1000;
constexpr size_t scan_frames = 2;

// One pass of the copy, each piece's time counted to the order it began in
// (out of line with nothing to destroy, as Engine::render_pieces).
[[gnu::noinline]] void time_orders(openmpt::module& copy, std::span<double> seconds,
                                   std::span<double> first) {
  std::array<int16_t, scan_frames> scratch{};
  double elapsed = 0;
  for (;;) {
    const int order = copy.get_current_order();
    const size_t read = copy.read(scan_rate, scan_frames, scratch.data());
    if (read == 0) break;
    if (order >= 0 && static_cast<size_t>(order) < seconds.size()) {
      const auto k = static_cast<size_t>(order);
      if (first[k] < 0) first[k] = elapsed;
      seconds[k] += static_cast<double>(read) / scan_rate;
    }
    elapsed += static_cast<double>(read) / scan_rate;
  }
}

// The seconds a second copy of the module spends in each order in one pass,
// as the music's copy plays them (its jumps and breaks followed), with the
// stamp of the file read; nothing when the file cannot be read again. The
// copy is read from the file once more without its samples, which an order's
// time does not depend on, and is silent: every channel muted, at a rate
// nobody hears, so the pass costs little mixing.
std::optional<OrderScan> scan_order_seconds(const std::string& name, uint32_t offset, std::ostream& log) {
  int error = 0;
  auto file = DataFile::open(name, error);
  if (!file) return std::nullopt;
  const int64_t size = file->size();
  const auto stamp = file->stamp();
  if (file->error() != 0 || size < offset || !stamp) return std::nullopt;
  const auto loaded = read_module({*file, offset, size}, log, {{"load.skip_samples", "1"}});
  if (!loaded) return std::nullopt;
  openmpt::module_ext& copy = *loaded;
  std::vector<double> seconds(static_cast<size_t>(std::max(copy.get_num_orders(), 0)), 0.0);
  copy.set_repeat_count(0);
  auto* interactive =
      static_cast<openmpt::ext::interactive*>(copy.get_interface(openmpt::ext::interactive_id));
  if (interactive != nullptr) {
    for (int c = 0; c < copy.get_num_channels(); ++c) interactive->set_channel_mute_status(c, true);
  }
  std::vector<double> first(seconds.size(), -1.0);
  time_orders(copy, seconds, first);
  return OrderScan{*stamp, std::move(seconds), std::move(first)};
}

}  // namespace

namespace {

// The look at the order sequence, once: false when it cannot be had.
bool look_at_orders(Engine& e) {
  if (!e.state.module) return false;
  if (e.state.order_seconds) return true;
  try {
    auto scan = scan_order_seconds(e.state.module_name, e.state.module_offset, e.quiet_log);
    if (!scan) return false;
    e.state.order_seconds = std::move(scan->seconds);
    e.state.order_first_seconds = std::move(scan->first);
  } catch (const std::exception&) {
    // A module the first look took but a second does not: nothing to say of it.
    return false;
  }
  return true;
}

}  // namespace

double engine_order_seconds(uint16_t order) {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  if (!look_at_orders(e)) return -1;
  const std::vector<double>& seconds = *e.state.order_seconds;
  return order < seconds.size() ? seconds[order] : 0.0;
}

double engine_order_first_seconds(uint16_t order) {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  if (!look_at_orders(e)) return -1;
  const std::vector<double>& first = e.state.order_first_seconds;
  return order < first.size() ? first[order] : -1.0;
}

double engine_seconds_heard() {
  Engine& e = engine();
  bool loaded = false;
  int rate = 0;
  {
    std::lock_guard lock(e.mutex);
    loaded = e.state.driver_loaded;
    rate = e.state.format.rate;
  }
  if (!loaded || rate <= 0) return 0;
  return static_cast<double>(audio_frames_heard()) / rate;
}

void engine_free_module() {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  e.state.module.reset();
  e.state.module_name.clear();
  e.state.order_seconds.reset();
  e.state.playing = false;
}

void engine_free_driver() {
  Engine& e = engine();
  {
    std::lock_guard lock(e.mutex);
    if (!e.state.driver_loaded) return;
  }
  audio_close();
  std::lock_guard lock(e.mutex);
  e.state.driver_loaded = false;
  e.state.card.reset();
  if (e.released_listener != nullptr) e.released_listener();
}

void engine_on_driver_released(void (*listener)()) { engine().released_listener = listener; }

void reset_engine() {
  engine_free_driver();
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  e.state = EngineState{};
}

void restart_engine() {
  engine_free_driver();
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  std::optional<PreparedScan> prepared = std::move(e.state.prepared_scan);
  e.state = EngineState{};
  e.state.prepared_scan = std::move(prepared);
}
