// Plays a module through libopenmpt at 44.1 kHz stereo with default settings and measures what
// matters for the demo: the order sequence, duration, level per order, peak and clicks.
//   check_module MODULE [--wav FILE]
// Prints a report; the exit status is 0 only if every gate passes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <string>
#include <vector>

namespace {

constexpr int rate = 44100;
// The current order is noted once per block, so order changes are known to within 256 frames,
// about 5.8 ms.
constexpr size_t block = 256;
constexpr double min_seconds = 90, max_seconds = 180;
constexpr double peak_limit = 0.89;     // -1 dBFS of headroom
constexpr double quiet_limit_db = -40;  // no order may be quieter than this
// A click is a step far above the signal's own steepest regular slopes: the largest
// sample-to-sample difference against the 99.9th percentile of all differences while sounding.
constexpr double click_limit = 4.0;

// Frame i belongs to order[i / block]; the last block may be shorter than the others.
struct Render {
  std::vector<float> left, right;
  std::vector<int> order;  // per block
};

// Renders from the module's current position and moves it on, so a caller wanting the start must
// go there first. The order is taken before each read and thus names the one the block begins in.
Render render(openmpt::module_ext& mod, double seconds) {
  Render r;
  const size_t frames = static_cast<size_t>(seconds * rate);
  r.left.resize(frames);
  r.right.resize(frames);
  for (size_t at = 0; at < frames; at += block) {
    const size_t n = std::min(block, frames - at);
    r.order.push_back(mod.get_current_order());
    mod.read(rate, n, r.left.data() + at, r.right.data() + at);
  }
  return r;
}

// The floor turns silence into -240 dB instead of minus infinity.
double db(double v) { return 20 * std::log10(std::max(v, 1e-12)); }

struct Steps {
  double ratio = 0;  // max |x[n] - x[n-1]| over the 99.9th percentile of the steps where it sounds
  double at = 0;     // seconds
};

// The largest step is sought over the whole signal, but the percentile only where the signal
// sounds; otherwise long silences would pull it down and inflate the ratio.
Steps click_ratio(const std::vector<float>& x) {
  std::vector<float> d;
  Steps s;
  float largest = 0;
  for (size_t n = 1; n < x.size(); ++n) {
    const float step = std::abs(x[n] - x[n - 1]);
    if (step > largest) {
      largest = step;
      s.at = static_cast<double>(n) / rate;
    }
    if (std::abs(x[n]) > 1e-4f) d.push_back(step);
  }
  // Too few sounding samples for a meaningful percentile, as in a silent channel: a ratio of 0
  // passes the click gate.
  if (d.size() < 1000) return {};
  const size_t k = d.size() * 999 / 1000;
  // Puts just the k-th smallest step in its place without a full sort; for 10000 steps that is
  // index 9990.
  std::nth_element(d.begin(), d.begin() + k, d.end());
  s.ratio = largest / std::max(d[k], 1e-9f);
  return s;
}

// Writes 16-bit stereo PCM, 4 bytes a frame. Numbers go out in the machine's own byte order, while
// WAV wants little-endian, so this relies on a little-endian host.
void write_wav(const std::string& path, const Render& r, size_t frames) {
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
  // data chunk's header, then the samples.
  u32(36 + frames * 4);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(frames * 4);
  // Clamping comes before the conversion, as a sample beyond full scale would not fit in 16 bits.
  for (size_t i = 0; i < frames; ++i)
    for (float v : {r.left[i], r.right[i]})
      u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767))));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--wav")) {
    std::cerr << "usage: check_module MODULE [--wav FILE]\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << "check_module: cannot read " << argv[1] << "\n";
    return 2;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  bool ok = true;
  // A failed gate does not stop the run, so one report shows every failure; ok remembers it for
  // the exit status.
  const auto gate = [&](bool pass, const std::string& what) {
    std::printf("%s %s\n", pass ? "ok  " : "FAIL", what.c_str());
    ok = ok && pass;
  };

  openmpt::module_ext mod(bytes);
  const double duration = mod.get_duration_seconds();
  const int orders = mod.get_num_orders();
  std::printf("orders %d, channels %d, duration %.2f s\n", orders, mod.get_num_channels(), duration);
  gate(orders >= 13, "at least 13 orders");
  gate(duration >= min_seconds && duration <= max_seconds, "duration in 90..180 s");

  // One pass and a few seconds of the repeat.
  mod.set_repeat_count(-1);
  // The 4 extra seconds bring in the closing 0 of the expected sequence. Order 0 must last longer
  // than that, or a 1 would follow and fail the gate.
  const Render mix = render(mod, duration + 4);
  std::vector<int> sequence;
  // Runs of equal blocks collapse to one entry: 0 0 1 1 2 0 becomes 0 1 2 0, the expected list for
  // three orders.
  for (int o : mix.order)
    if (sequence.empty() || sequence.back() != o) sequence.push_back(o);
  std::string seq;
  for (int o : sequence) seq += std::to_string(o) + " ";
  std::printf("order sequence: %s\n", seq.c_str());
  std::vector<int> expected;
  for (int o = 0; o < orders; ++o) expected.push_back(o);
  expected.push_back(0);
  gate(sequence == expected, "plays every order in turn, then starts again at 0");

  // Levels cover the first pass only, so the repeat does not count towards order 0 a second time.
  const size_t pass_frames = static_cast<size_t>(duration * rate);
  double peak = 0;
  std::vector<double> sum(orders), count(orders);
  for (size_t i = 0; i < pass_frames; ++i) {
    peak = std::max(
        {peak, static_cast<double>(std::abs(mix.left[i])), static_cast<double>(std::abs(mix.right[i]))});
    const int o = mix.order[i / block];
    sum[o] += mix.left[i] * mix.left[i] + mix.right[i] * mix.right[i];
    // Two samples a frame, left and right; the report halves the count again to get seconds.
    count[o] += 2;
  }
  std::printf("peak %.3f (%.2f dBFS)\n", peak, db(peak));
  gate(peak < peak_limit, "peak below -1 dBFS");
  bool loud_enough = true;
  for (int o = 0; o < orders; ++o) {
    // An order that was never played has no samples, gets -240 dB and fails the level gate.
    const double rms = count[o] ? std::sqrt(sum[o] / count[o]) : 0;
    std::printf("order %2d: %6.2f s, RMS %6.2f dBFS\n", o, count[o] / 2 / rate, db(rms));
    loud_enough = loud_enough && db(rms) > quiet_limit_db;
  }
  gate(loud_enough, "no order quieter than -40 dBFS");

  double worst = click_ratio(mix.left).ratio;
  std::printf("mix click ratio %.2f\n", worst);
  openmpt::ext::interactive* interactive =
      static_cast<openmpt::ext::interactive*>(mod.get_interface(openmpt::ext::interactive_id));
  // Each channel is also rendered alone, because the other channels can hide a click in the mix by
  // raising its percentile.
  for (int solo = 0; solo < mod.get_num_channels(); ++solo) {
    // The previous render left the module further on, so each solo has to start again from the
    // top.
    mod.set_position_order_row(0, 0);
    // Sets every channel each time, which also mutes the previous solo again.
    for (int c = 0; c < mod.get_num_channels(); ++c) interactive->set_channel_mute_status(c, c != solo);
    const Render one = render(mod, duration);
    const Steps left = click_ratio(one.left), right = click_ratio(one.right);
    // Reports the side with the higher ratio, together with the time of its largest step.
    const Steps& steps = left.ratio > right.ratio ? left : right;
    const double ratio = steps.ratio;
    double energy = 0;
    for (size_t i = 0; i < one.left.size(); ++i)
      energy += one.left[i] * one.left[i] + one.right[i] * one.right[i];
    std::printf("channel %2d: RMS %6.2f dBFS, click ratio %.2f at %.3f s\n", solo,
                db(std::sqrt(energy / (2.0 * one.left.size()))), ratio, steps.at);
    worst = std::max(worst, ratio);
  }
  gate(worst < click_limit, "no clicks (largest step under 4x the 99.9th percentile step)");

  // Writes one pass without the extra seconds, whether or not the gates passed.
  if (argc == 4) write_wav(argv[3], mix, pass_frames);
  return ok ? 0 : 1;
}
