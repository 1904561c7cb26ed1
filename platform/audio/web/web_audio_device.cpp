#include "platform/audio/web/web_audio_device.h"

#include <emscripten.h>

#include <algorithm>

namespace {

// The page's worklet output (web/page/audio-worklet.js and page.js).
// 1: the worklet is ready, 0: it is still loading, -1: there is none.
EM_JS(int, page_worklet_state, (), { return DemoPage.audio.workletState(); });
EM_JS(int, page_audio_open, (int rate, int channels),
      { return DemoPage.audio.open(rate, channels) ? 1 : 0; });
EM_JS(void, page_audio_post, (const int16_t* samples, int frames), {
  DemoPage.audio.post(HEAP16.subarray(samples >> 1, (samples >> 1) + frames * DemoPage.audio.channels));
});
EM_JS(void, page_audio_play, (int muted), { DemoPage.audio.play(Boolean(muted)); });
EM_JS(void, page_audio_hold, (), { DemoPage.audio.hold(); });
EM_JS(void, page_audio_close, (), { DemoPage.audio.close(); });
// The node plays a new stream: what it holds is dropped, its count starts at
// 0 and the stream fades in.
EM_JS(void, page_audio_restart, (), { DemoPage.audio.restart(); });
EM_JS(void, page_audio_volume, (double volume), { DemoPage.audio.volume(volume); });
// Source frames the worklet has played by now (an estimate between its reports).
EM_JS(double, page_audio_played, (), { return DemoPage.audio.played(); });
EM_JS(int, page_audio_started, (), { return DemoPage.audio.started() ? 1 : 0; });
EM_JS(void, page_audio_silent, (), { DemoPage.audio.silent(); });
// Seconds from a frame played to its being heard; cached by the page.
EM_JS(double, page_output_latency, (), { return DemoPage.audio.latency(); });

// The worklet is given this much ahead of what it has played: more than the
// longest a frame keeps the program from running; below the low mark the
// rendering cannot wait for the program's idle time.
constexpr double ahead_seconds = 0.15;
constexpr double low_seconds = 0.06;
// Otherwise it is topped up once this little is left: two blocks or more at
// a time, which go in one message.
constexpr double refill_seconds = 0.1;
constexpr size_t block_frames = 1024;
// Sound that has not started this long after the music did never will.
constexpr auto start_allowance = std::chrono::milliseconds(3000);

}  // namespace

WebAudioDevice::~WebAudioDevice() { close(); }

bool WebAudioDevice::open(const AudioFormat& format, AudioSource* source) {
  close();
  // A worklet still loading plays once it has loaded.
  if (page_worklet_state() >= 0 && page_audio_open(format.rate, format.channels) != 0) {
    path_ = Path::worklet;
  } else if (sdl_.open(format, source)) {
    path_ = Path::sdl;
  } else {
    return false;
  }
  format_ = format;
  source_ = source;
  started_ = held_ = silent_ = false;
  rendered_ = reported_ = 0;
  block_.assign(block_frames * static_cast<size_t>(format.channels), 0);
  if (path_ == Path::worklet && volume_ != 1) page_audio_volume(volume_);
  return true;
}

bool WebAudioDevice::reopen(const AudioFormat& format, AudioSource* source) {
  if (path_ == Path::sdl) {
    if (!sdl_.reopen(format, source)) return false;
    format_ = format;
    source_ = source;
    return true;
  }
  if (path_ != Path::worklet || format.rate != format_.rate || format.channels != format_.channels) {
    return open(format, source);
  }
  page_audio_restart();
  source_ = source;
  started_ = held_ = false;
  // A device that has gone silent stays so, on its own clock from the new start.
  rendered_ = reported_ = silent_from_ = 0;
  return true;
}

void WebAudioDevice::set_volume(float volume) {
  volume_ = volume;
  if (path_ == Path::sdl) sdl_.set_volume(volume);
  if (path_ == Path::worklet) page_audio_volume(volume);
}

bool WebAudioDevice::is_open() const { return path_ != Path::closed; }

void WebAudioDevice::start() {
  if (path_ == Path::sdl) sdl_.start();
  if (path_ != Path::worklet || started_) return;
  started_ = true;
  started_at_ = Clock::now();
  if (silent_) silent_since_ = started_at_;
  if (!held_) page_audio_play(0);
  pump(ahead_seconds, ahead_seconds);
}

void WebAudioDevice::stop() {
  if (path_ == Path::sdl) sdl_.stop();
  if (path_ != Path::worklet || !started_) return;
  started_ = false;
  page_audio_hold();
}

void WebAudioDevice::pause() {
  if (path_ == Path::sdl) sdl_.pause();
  if (path_ != Path::worklet || !started_ || held_) return;
  frames_heard();
  held_ = true;
  page_audio_hold();
}

void WebAudioDevice::resume(bool muted) {
  if (path_ == Path::sdl) sdl_.resume(muted);
  if (path_ != Path::worklet) return;
  if (held_) {
    held_ = false;
    silent_from_ = reported_;
    silent_since_ = Clock::now();
  }
  if (started_) page_audio_play(muted ? 1 : 0);
}

void WebAudioDevice::close() {
  if (path_ == Path::sdl) sdl_.close();
  if (path_ == Path::worklet) page_audio_close();
  path_ = Path::closed;
  source_ = nullptr;
}

uint64_t WebAudioDevice::latency_frames() const {
  return static_cast<uint64_t>(std::max(0.0, page_output_latency()) * format_.rate);
}

// Whole blocks up to `frames`, handed to the worklet in one message: each
// message is a task on both of its threads.
void WebAudioDevice::render_to(uint64_t frames) {
  if (rendered_ >= frames || source_ == nullptr) return;
  const size_t blocks = (frames - rendered_ + block_frames - 1) / block_frames;
  const auto channels = static_cast<size_t>(format_.channels);
  block_.resize(blocks * block_frames * channels);
  for (size_t i = 0; i < blocks; ++i) {
    source_->render(block_.data() + i * block_frames * channels, block_frames);
  }
  rendered_ += blocks * block_frames;
  if (!silent_) page_audio_post(block_.data(), static_cast<int>(blocks * block_frames));
}

void WebAudioDevice::pump(double ahead, double low) {
  if (path_ != Path::worklet || !started_ || held_) return;
  if (!silent_ && page_audio_started() == 0 && Clock::now() - started_at_ > start_allowance) {
    // What was handed on was never heard: the count goes on from what was.
    silent_ = true;
    silent_from_ = reported_;
    silent_since_ = Clock::now();
    page_audio_silent();
  }
  if (silent_) {
    const double since = std::chrono::duration<double>(Clock::now() - silent_since_).count();
    render_to(silent_from_ + static_cast<uint64_t>(since * format_.rate));
    return;
  }
  const auto played = static_cast<uint64_t>(page_audio_played());
  if (rendered_ >= played + static_cast<uint64_t>(low * format_.rate)) return;
  render_to(played + static_cast<uint64_t>(ahead * format_.rate));
}

uint64_t WebAudioDevice::frames_heard() {
  if (path_ == Path::sdl) {
    const uint64_t handed = sdl_.frames_heard();
    const uint64_t latency = latency_frames();
    reported_ = std::max(reported_, handed > latency ? handed - latency : 0);
    return reported_;
  }
  if (path_ != Path::worklet || held_ || !started_) return reported_;
  pump(ahead_seconds, refill_seconds);
  uint64_t heard = 0;
  if (silent_) {
    const double since = std::chrono::duration<double>(Clock::now() - silent_since_).count();
    heard = std::min(rendered_, silent_from_ + static_cast<uint64_t>(since * format_.rate));
  } else {
    const auto played = static_cast<uint64_t>(page_audio_played());
    const uint64_t latency = latency_frames();
    heard = played > latency ? played - latency : 0;
  }
  reported_ = std::max(reported_, heard);
  return reported_;
}

void WebAudioDevice::feed_if_low() { pump(ahead_seconds, low_seconds); }

void WebAudioDevice::feed_in_idle_time() { pump(ahead_seconds, refill_seconds); }
