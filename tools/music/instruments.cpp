#include "instruments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numbers>
#include <stdexcept>

namespace music {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double drum_rate = 44100.0;
// Tonal samples hold one cycle every 256 samples, so C-4 (261.63 Hz) plays them at this rate.
constexpr int cycle = 256;
constexpr double tonal_rate = 261.6255653 * cycle;

// xorshift32: the same noise on every machine and every build.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

// Relative note and finetune that make C-4 play the sample at `rate` (XM: C-4 is 8363 Hz).
void tune(Sample& s, double rate) {
  const double semitones = 12.0 * std::log2(rate / 8363.0);
  const double whole = std::round(semitones);
  s.relative_note = static_cast<int8_t>(whole);
  s.finetune = static_cast<int8_t>(std::clamp(std::round((semitones - whole) * 128.0), -128.0, 127.0));
}

// Scales to a 0.9 peak and fixes the ends: a raised-cosine rise over `rise` samples from an exact
// zero, and for one-shot sounds a fall to an exact zero over `fall` samples.
std::vector<int16_t> to_pcm(std::vector<double> x, size_t rise, size_t fall) {
  for (size_t i = 0; i < rise && i < x.size(); ++i) x[i] *= 0.5 - 0.5 * std::cos(pi * i / rise);
  for (size_t i = 0; i < fall && i < x.size(); ++i)
    x[x.size() - 1 - i] *= 0.5 - 0.5 * std::cos(pi * i / fall);
  double peak = 1e-9;
  for (double v : x) peak = std::max(peak, std::abs(v));
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    out[i] = static_cast<int16_t>(std::lround(x[i] / peak * 0.9 * 32767.0));
  return out;
}

// Full level from the first tick (the sample itself rises from zero) or after a slow swell of
// `attack` ticks, held while the key is down, gone `release` ticks after the key-off.
Envelope gate_envelope(uint16_t attack, uint16_t release) {
  if (attack == 0) return {{{0, 64}, {release, 0}}, 0};
  return {{{0, 0}, {attack, 64}, {static_cast<uint16_t>(attack + release), 0}}, 1};
}

struct Tonal {
  std::vector<double> harmonics;  // amplitude of harmonic k+1 at the start
  std::vector<int> voices;        // cycles per loop of each detuned copy; all 1: one cycle loops
  double decay_seconds = 0;       // time (at C-4) from the start to the held level
  double held_level = 1;          // level the decay settles at, for the fundamental
  double darkening = 0;           // how much faster harmonic k decays: k^darkening
};

// A sum of sines per copy, all starting at phase 0. Harmonics decay towards their held level
// and reach it exactly where the loop begins, so the loop continues the waveform without a seam.
Sample tonal(const Tonal& t) {
  const int loop = t.voices.size() == 1 ? cycle * t.voices[0] : 65536;
  // The rise from zero takes 384 samples: 5.7 ms at C-4, still 1.4 ms two octaves higher.
  constexpr size_t rise = 384;
  const size_t decay =
      std::max<size_t>(2 * cycle, static_cast<size_t>(t.decay_seconds * tonal_rate) / cycle * cycle);
  std::vector<double> x(decay + loop);
  for (size_t k = 0; k < t.harmonics.size(); ++k) {
    const double speed = std::pow(k + 1.0, t.darkening);
    const double held = t.held_level / speed;
    for (int cycles : t.voices) {
      const double step = 2 * pi * (k + 1) * cycles / loop;
      for (size_t n = 0; n < x.size(); ++n) {
        double level = held;
        if (n < decay && t.decay_seconds > 0) {
          // From 1 at the start to exactly 0 at the loop, faster for higher harmonics.
          const double tau = 0.3 / speed;
          const double e = std::exp(-static_cast<double>(n) / decay / tau);
          const double e_end = std::exp(-1.0 / tau);
          level = held + (1 - held) * (e - e_end) / (1 - e_end);
        }
        x[n] += t.harmonics[k] * level * std::sin(step * static_cast<double>(n % loop));
      }
    }
  }
  Sample s;
  s.data = to_pcm(std::move(x), rise, 0);
  s.loop_start = decay;
  s.loop_length = loop;
  tune(s, tonal_rate);
  return s;
}

std::vector<double> series(int count, double odd, double even, double rolloff) {
  std::vector<double> h(count);
  for (int k = 1; k <= count; ++k) h[k - 1] = (k % 2 ? odd : even) / std::pow(k, rolloff);
  return h;
}

Sample drum(std::vector<double> x, size_t rise, size_t fall) {
  Sample s;
  s.data = to_pcm(std::move(x), rise, fall);
  tune(s, drum_rate);
  return s;
}

Instrument kick() {
  std::vector<double> x(static_cast<size_t>(0.34 * drum_rate));
  double phase = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    const double t = n / drum_rate;
    const double f = 46 + 130 * std::exp(-t / 0.022);
    x[n] = std::tanh(1.6 * std::sin(phase) * std::exp(-t / 0.13));
    phase += 2 * pi * f / drum_rate;
  }
  return {"kick", drum(std::move(x), 22, 600), {}, 0, 0, 0, 0};
}

// Noise with its low end removed by subtracting a one-pole low-pass of it.
std::vector<double> high_noise(size_t n, uint32_t seed, double low_cut, double smooth) {
  Noise noise(seed);
  std::vector<double> x(n);
  double low = 0, soft = 0;
  for (double& v : x) {
    const double w = noise.next();
    soft += smooth * (w - soft);
    low += low_cut * (soft - low);
    v = soft - low;
  }
  return x;
}

Instrument snare() {
  std::vector<double> x = high_noise(static_cast<size_t>(0.3 * drum_rate), 0x5EED5, 0.05, 0.6);
  for (size_t n = 0; n < x.size(); ++n) {
    const double t = n / drum_rate;
    x[n] = 0.9 * x[n] * std::exp(-t / 0.07) + 0.6 * std::sin(2 * pi * 182 * t) * std::exp(-t / 0.045) +
           0.25 * std::sin(2 * pi * 329 * t) * std::exp(-t / 0.03);
  }
  return {"snare", drum(std::move(x), 40, 900), {}, 0, 0, 0, 0};
}

Instrument hat(const char* name, double seconds, double decay, uint32_t seed) {
  std::vector<double> x = high_noise(static_cast<size_t>(seconds * drum_rate), seed, 0.35, 1.0);
  for (size_t n = 0; n < x.size(); ++n) x[n] *= std::exp(-(n / drum_rate) / decay);
  return {name, drum(std::move(x), 16, static_cast<size_t>(seconds * drum_rate / 4)), {}, 0, 0, 0, 0};
}

Instrument crash() {
  const size_t n = static_cast<size_t>(1.8 * drum_rate);
  std::vector<double> a = high_noise(n, 0xC0FFEE, 0.25, 0.9);
  std::vector<double> b = high_noise(n, 0xBEEF, 0.08, 0.5);
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = i / drum_rate;
    x[i] = (a[i] * std::exp(-t / 0.55) + 0.4 * b[i] * std::exp(-t / 0.25)) * (1 - std::exp(-t / 0.004));
  }
  return {"crash", drum(std::move(x), 88, 12000), {}, 0, 0, 0, 0};
}

Instrument bass() {
  Tonal t{series(16, 1.0, 0.8, 1.3), {1}, 0.25, 0.55, 0.8};
  t.harmonics[0] = 1.3;
  return {"bass", tonal(t), gate_envelope(0, 3), 0, 0, 0, 0};
}

Instrument lead() {
  Tonal t{series(12, 1.0, 0.25, 1.0), {256, 257}, 0, 1, 0};
  return {"lead", tonal(t), gate_envelope(0, 3), 0, 24, 3, 6};
}

Instrument pad() {
  Tonal t{series(10, 1.0, 0.7, 1.4), {255, 256, 257}, 0, 1, 0};
  return {"pad", tonal(t), gate_envelope(10, 5), 0, 0, 0, 0};
}

Instrument chip() {
  Tonal t{series(11, 1.0, 0.1, 1.0), {1}, 0.18, 0.45, 0.5};
  return {"chip", tonal(t), gate_envelope(0, 3), 0, 0, 0, 0};
}

// Electric-piano-like pluck: the upper harmonics die first, a soft tone remains.
Instrument pluck() {
  Tonal t{{1.0, 0.55, 0.3, 0.18, 0.1, 0.06}, {1}, 0.9, 0.18, 1.0};
  return {"pluck", tonal(t), gate_envelope(0, 4), 0, 0, 0, 0};
}

const std::map<std::string, std::function<Instrument()>, std::less<>>& voices() {
  static const std::map<std::string, std::function<Instrument()>, std::less<>> table{
      {"kick", kick},
      {"snare", snare},
      {"hat", [] { return hat("hat", 0.09, 0.018, 0x1234567); }},
      {"openhat", [] { return hat("openhat", 0.45, 0.12, 0x7654321); }},
      {"crash", crash},
      {"bass", bass},
      {"lead", lead},
      {"pad", pad},
      {"chip", chip},
      {"pluck", pluck},
  };
  return table;
}

}  // namespace

std::vector<std::string> voice_names() {
  std::vector<std::string> names;
  for (const auto& [name, make] : voices()) names.push_back(name);
  return names;
}

Instrument synthesize_voice(std::string_view voice) {
  const auto it = voices().find(voice);
  if (it == voices().end()) throw std::invalid_argument("unknown voice: " + std::string(voice));
  return it->second();
}

}  // namespace music
