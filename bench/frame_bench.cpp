// The scene frames and their memory floor, set up as demo_bench does, timed
// with the standard clock alone so that the same program runs natively and
// as wasm under node (Google Benchmark has no wasm build here).
//   frame_bench [--quick] [DATA_DIR]
// One line per figure: its name and the median of the repetitions in ns per frame.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "bench/show_state.h"
#include "demo/picture_scenes.h"
#include "demo/sky_scene.h"
#include "demo/sway_scene.h"
#include "demo/tunnel_scene.h"
#include "demo/tunnel_tables.h"
#include "gfx/graphics_state.h"
#include "gfx/pcx.h"
#include "platform/files/files.h"
#include "platform/machine/machine.h"
#include "platform/machine/options.h"
#include "platform/time/clock.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// A call the compiler cannot see through: what it is handed counts as read and
// the memory as changed, so the floor's copies are neither dropped nor hoisted
// out of the loop. The scenes' frames are calls into demo_core already.
void (*volatile escape)(const void*) = [](const void*) {};

template <typename Frame>
double seconds_of(int64_t iterations, Frame& frame) {
  const auto start = SteadyClock::now();
  for (int64_t i = 0; i < iterations; ++i) frame();
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

struct Plan {
  int repetitions = 11;
  double run_seconds = 0.1;
  // As wasm, a frame's code is compiled quickly first and better once it has
  // run for a while (on another thread): the frames run this long before any
  // is timed, so that every run times the same code.
  double warm_up_seconds = 1.0;
};

// Warms up while finding how many frames fill one run, then returns the median
// ns per frame of the repetitions.
template <typename Frame>
double median_ns(const Plan& plan, Frame frame) {
  int64_t iterations = 1;
  double took = seconds_of(iterations, frame);
  for (double warmed = took; warmed < plan.warm_up_seconds || took < plan.run_seconds / 4; warmed += took) {
    if (took < plan.run_seconds / 4) iterations *= 2;
    took = seconds_of(iterations, frame);
  }
  iterations =
      std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(iterations) * plan.run_seconds / took));
  std::vector<double> per_frame;
  for (int r = 0; r < plan.repetitions; ++r) {
    per_frame.push_back(seconds_of(iterations, frame) * 1e9 / static_cast<double>(iterations));
  }
  std::sort(per_frame.begin(), per_frame.end());
  return per_frame[per_frame.size() / 2];
}

void report(const char* name, double ns) {
  std::printf("%s %.1f\n", name, ns);
  std::fflush(stdout);
}

void floor_memcpy_memset(const Plan& plan) {
  std::vector<uint8_t> source(picture_bytes, 7);
  std::vector<uint8_t> target(picture_bytes);
  std::vector<uint8_t> cleared(picture_bytes, 1);
  report("baseline_memcpy_memset", median_ns(plan, [&] {
           std::memcpy(target.data(), source.data(), picture_bytes);
           std::memset(cleared.data(), 0, picture_bytes);
           escape(target.data());
           escape(cleared.data());
         }));
}

void tunnel(const Plan& plan) {
  start_show_state();
  compute_tunnel_tables();
  load_pcx("tunna.pcx", buffer3(), false);
  load_pcx("bounty.pcx", buffer4(), false);
  report("tunnel_frame", median_ns(plan, tunnel_frame));
}

void sway(const Plan& plan) {
  start_show_state();
  compute_tunnel_tables();
  load_pcx("rgblght1.pcx", buffer3(), false);
  report("sway_frame", median_ns(plan, sway_frame));
}

void sky(const Plan& plan) {
  start_show_state();
  load_pcx("sky.pcx", buffer3(), false);
  load_sky_planes();
  report("sky_frame", median_ns(plan, sky_frame));
}

// The offset range and the wait of each picture scene (still, shaking,
// credits and greetings share the last).
void picture(const Plan& plan, const char* name, uint16_t range, uint32_t wait_ms) {
  start_show_state();
  load_pcx("onan.pcx", buffer1(), false);
  report(name, median_ns(plan, [&] { picture_frame(buffer1(), buffer2(), range, wait_ms); }));
}

// load_pcx passes over a missing picture as the original does, which would
// time frames of empty buffers; the benchmark refuses to.
bool pictures_found() {
  for (const char* name : {"tunna.pcx", "bounty.pcx", "rgblght1.pcx", "sky.pcx", "onan.pcx"}) {
    int error_code = 0;
    if (!DataFile::open(name, error_code)) {
      std::fprintf(stderr, "frame_bench: no %s in %s\n", name, data_directory().string().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Plan plan;
  bool data_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--quick") {
      plan = Plan{3, 0.05, 0.3};
    } else if (!arg.starts_with("--") && !data_given) {
      set_data_directory(arg);
      data_given = true;
    } else {
      std::fprintf(stderr, "usage: frame_bench [--quick] [DATA_DIR]\n");
      return 2;
    }
  }
#ifdef DEMO_DATA_DIR
  if (!data_given) set_data_directory(DEMO_DATA_DIR);
#else
  if (!data_given) {
    std::fprintf(stderr, "frame_bench: name the data directory\n");
    return 2;
  }
#endif
  if (!pictures_found()) return 1;
  options().headless = true;
  floor_memcpy_memset(plan);
  tunnel(plan);
  sway(plan);
  sky(plan);
  picture(plan, "picture_frame/range:0/wait_ms:0", 0, 0);
  picture(plan, "picture_frame/range:20/wait_ms:100", 20, 100);
  picture(plan, "picture_frame/range:2/wait_ms:0", 2, 0);
  return 0;
}
