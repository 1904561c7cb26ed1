#include "platform/audio/sdl/sdl_audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/sdl/sdl_subsystems.h"

bool SdlAudioDevice::open(const AudioFormat& format, AudioSource* source) {
  close();
  if (!sdl_start(SDL_INIT_AUDIO)) return false;
  const int bytes_per_sample = format.bits == 8 ? 1 : 2;
  SDL_AudioSpec want{};
  want.freq = format.rate;
  want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(format.channels);
  // The card's buffer (4,096 bytes unless it says otherwise), in frames, a power of two.
  const int bytes = format.buffer_bytes > 0 ? format.buffer_bytes : 4096;
  int frames = 64;
  while (frames * 2 <= std::min(bytes / (format.channels * bytes_per_sample), 32768)) frames *= 2;
  want.samples = static_cast<Uint16>(frames);
  want.callback = callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id_ == 0) {
    sdl_stop(SDL_INIT_AUDIO);
    return false;
  }
  // SDL's disk driver writes each buffer to its file as the callback gives it
  // and the dummy one drops it: neither holds one back while another plays.
  const char* driver = SDL_GetCurrentAudioDriver();
  holds_a_buffer_ =
      driver == nullptr || (std::strcmp(driver, "disk") != 0 && std::strcmp(driver, "dummy") != 0);
  format_ = format;
  source_ = source;
  started_ = false;
  held_ = false;
  scratch_.assign(size_t{have.samples} * static_cast<size_t>(format.channels), 0);
  playing_bytes_.clear();
  latest_bytes_.clear();
  replay_.clear();
  replay_at_ = 0;
  delivered_before_ = playing_chunk_ = latest_chunk_ = reported_ = 0;
  latest_at_ = Clock::now();
  return true;
}

void SdlAudioDevice::start() {
  if (id_ == 0) return;
  SDL_LockAudioDevice(id_);
  started_ = true;
  SDL_UnlockAudioDevice(id_);
  SDL_PauseAudioDevice(id_, 0);
}

void SdlAudioDevice::stop() {
  if (id_ == 0) return;
  // Once paused under the lock, the callback no longer runs: nothing is pulled.
  SDL_PauseAudioDevice(id_, 1);
  SDL_LockAudioDevice(id_);
  started_ = false;
  SDL_UnlockAudioDevice(id_);
}

void SdlAudioDevice::pause() {
  if (id_ == 0 || !started_ || held_) return;
  SDL_PauseAudioDevice(id_, 1);
  held_ = true;
  std::lock_guard lock(timing_);
  const uint64_t unheard = delivered_before_ + playing_chunk_ + latest_chunk_ - heard_now();
  // The last `unheard` frames handed on, then what was still to be played again.
  std::vector<uint8_t> kept = playing_bytes_;
  kept.insert(kept.end(), latest_bytes_.begin(), latest_bytes_.end());
  const size_t tail = std::min(kept.size(), static_cast<size_t>(unheard) * frame_bytes());
  std::vector<uint8_t> replay(kept.end() - static_cast<std::ptrdiff_t>(tail), kept.end());
  replay.insert(replay.end(), replay_.begin() + static_cast<std::ptrdiff_t>(replay_at_), replay_.end());
  replay_ = std::move(replay);
  replay_at_ = 0;
}

void SdlAudioDevice::resume(bool muted) {
  if (id_ == 0) return;
  SDL_LockAudioDevice(id_);
  muted_ = muted;
  SDL_UnlockAudioDevice(id_);
  if (!held_) return;
  held_ = false;
  {
    // Everything handed on before has been heard or is to be played again:
    // the count goes on from where it stood, the device holding nothing.
    std::lock_guard lock(timing_);
    delivered_before_ = reported_;
    playing_chunk_ = latest_chunk_ = 0;
    playing_bytes_.clear();
    latest_bytes_.clear();
    latest_at_ = Clock::now();
  }
  SDL_PauseAudioDevice(id_, 0);
}

bool SdlAudioDevice::reopen(const AudioFormat& format, AudioSource* source) {
  if (id_ == 0 || format.rate != format_.rate || format.channels != format_.channels ||
      format.bits != format_.bits || format.buffer_bytes != format_.buffer_bytes) {
    return open(format, source);
  }
  // The old stream stops where it stands; what the driver still has of it plays out.
  SDL_PauseAudioDevice(id_, 1);
  SDL_LockAudioDevice(id_);
  source_ = source;
  started_ = false;
  muted_ = false;
  held_ = false;
  playing_bytes_.clear();
  latest_bytes_.clear();
  replay_.clear();
  replay_at_ = 0;
  // 5 ms from silence to full: no click, and sample for sample the stream from 10 ms on.
  fade_frames_ = fade_left_ = static_cast<uint64_t>(format.rate / 200);
  SDL_UnlockAudioDevice(id_);
  std::lock_guard lock(timing_);
  delivered_before_ = playing_chunk_ = latest_chunk_ = reported_ = 0;
  latest_at_ = Clock::now();
  return true;
}

void SdlAudioDevice::set_volume(float volume) {
  if (id_ == 0) {
    volume_ = volume;
    return;
  }
  SDL_LockAudioDevice(id_);
  volume_ = volume;
  SDL_UnlockAudioDevice(id_);
}

void SdlAudioDevice::shape(int16_t* samples, size_t count) {
  const auto channels = static_cast<size_t>(format_.channels);
  for (size_t i = 0; i < count; i += channels) {
    float gain = volume_;
    if (fade_left_ > 0) {
      gain *= static_cast<float>(fade_frames_ - fade_left_) / static_cast<float>(fade_frames_);
      --fade_left_;
    }
    if (gain == 1) continue;
    for (size_t c = 0; c < channels && i + c < count; ++c) {
      samples[i + c] = static_cast<int16_t>(static_cast<float>(samples[i + c]) * gain);
    }
  }
}

void SdlAudioDevice::close() {
  if (id_ == 0) return;
  SDL_CloseAudioDevice(id_);
  id_ = 0;
  source_ = nullptr;
  sdl_stop(SDL_INIT_AUDIO);
}

uint64_t SdlAudioDevice::frames_heard() {
  std::lock_guard lock(timing_);
  return held_ ? reported_ : heard_now();
}

size_t SdlAudioDevice::frame_bytes() const {
  return static_cast<size_t>(format_.channels) * (format_.bits == 8 ? 1 : 2);
}

uint64_t SdlAudioDevice::heard_now() {
  const double since = std::chrono::duration<double>(Clock::now() - latest_at_).count();
  const auto played = static_cast<uint64_t>(std::max(0.0, since * format_.rate));
  reported_ = std::max(reported_, delivered_before_ + std::min(played, playing_chunk_));
  return reported_;
}

void SdlAudioDevice::callback(void* self, uint8_t* stream, int length) {
  static_cast<SdlAudioDevice*>(self)->fill(stream, length);
}

void SdlAudioDevice::fill(uint8_t* stream, int length) {
  const size_t bytes = static_cast<size_t>(length);
  const size_t frames = bytes / frame_bytes();
  const uint8_t silence = format_.bits == 8 ? 0x80 : 0;
  uint64_t pulled = 0;
  std::swap(playing_bytes_, latest_bytes_);
  latest_bytes_.clear();
  if (started_ && source_ != nullptr && frames > 0) {
    // What a pause left unheard comes first.
    const size_t replayed = std::min(replay_.size() - replay_at_, frames * frame_bytes());
    if (replayed > 0) {
      std::memcpy(stream, replay_.data() + replay_at_, replayed);
      replay_at_ += replayed;
      if (replay_at_ == replay_.size()) {
        replay_.clear();
        replay_at_ = 0;
      }
    }
    uint8_t* out = stream + replayed;
    const size_t samples = (frames * frame_bytes() - replayed) / (format_.bits == 8 ? 1 : 2);
    if (samples > 0) {
      if (scratch_.size() < samples) scratch_.resize(samples);
      source_->render(scratch_.data(), samples / static_cast<size_t>(format_.channels));
      shape(scratch_.data(), samples);
      if (format_.bits == 8) {
        for (size_t i = 0; i < samples; ++i) out[i] = static_cast<uint8_t>((scratch_[i] >> 8) + 128);
      } else {
        std::memcpy(out, scratch_.data(), samples * 2);
      }
    }
    latest_bytes_.assign(stream, stream + frames * frame_bytes());
    if (muted_) std::memset(stream, silence, bytes);
    pulled = frames;
  } else {
    std::memset(stream, silence, bytes);
  }
  std::lock_guard lock(timing_);
  // A device that holds one buffer plays the one delivered before this from
  // now on, and this one follows it; one that holds none plays this now.
  delivered_before_ += playing_chunk_;
  if (holds_a_buffer_) {
    playing_chunk_ = latest_chunk_;
    latest_chunk_ = pulled;
  } else {
    playing_chunk_ = pulled;
  }
  latest_at_ = Clock::now();
}
