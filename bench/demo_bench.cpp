/*
 * Times the demo's frames, table and picture loading, the fade, and the colour and window
 * conversions with Google Benchmark. Each benchmark except the memory floor first rebuilds the
 * show with start_show_state, which allocates the work buffers, then fills the tables, pictures or
 * screen it needs, and only then enters the timed loop. That order must hold, because the frames
 * draw from what was loaded before them. main settles the video driver, the headless option and
 * the data directory before the benchmarks run.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/show_state.h"
#include "demo/picture_scenes.h"
#include "demo/sky_scene.h"
#include "demo/sway_scene.h"
#include "demo/tunnel_scene.h"
#include "demo/tunnel_tables.h"
#include "gfx/graphics_state.h"
#include "gfx/palette.h"
#include "gfx/pcx.h"
#include "platform/files/files.h"
#include "platform/machine/machine.h"
#include "platform/machine/options.h"
#include "platform/screen/crt_scaler.h"
#include "platform/screen/dac.h"
#include "platform/screen/frame.h"
#include "platform/screen/screen_rgb.h"
#include "platform/screen/vga.h"
#include "platform/screen/window/window_display.h"
#include "platform/screen/window/window_scaler.h"
#include "platform/time/clock.h"

namespace {

// The floor every frame must at least do: one picture written and one cleared.
void BM_baseline_memcpy_memset(benchmark::State& state) {
  // Filling the vectors here touches their memory before timing starts, so the loop does not pay
  // for first use of the pages.
  std::vector<uint8_t> source(picture_bytes, 7);
  std::vector<uint8_t> target(picture_bytes);
  std::vector<uint8_t> cleared(picture_bytes, 1);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), picture_bytes);
    std::memset(cleared.data(), 0, picture_bytes);
    // Nothing reads the two buffers afterwards, so without these barriers the compiler could drop
    // the copy and the clear.
    benchmark::DoNotOptimize(target.data());
    benchmark::DoNotOptimize(cleared.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_baseline_memcpy_memset);

void BM_compute_tunnel_tables(benchmark::State& state) {
  start_show_state();
  for (auto _ : state) {
    compute_tunnel_tables();
    // The tables are written to program-wide memory and nothing is returned; the barrier makes
    // those writes count as observed on each pass.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_compute_tunnel_tables)->Unit(benchmark::kMicrosecond);

void BM_tunnel_frame(benchmark::State& state) {
  start_show_state();
  // The tables and both pictures are set-up and stay outside the loop, so the figure is the
  // frame's alone. The pictures must follow start_show_state, which allocates buffers 3 and 4.
  compute_tunnel_tables();
  load_pcx("tunna.pcx", buffer3(), false);
  load_pcx("bounty.pcx", buffer4(), false);
  for (auto _ : state) {
    tunnel_frame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_tunnel_frame);

void BM_sway_frame(benchmark::State& state) {
  start_show_state();
  // The swaying tunnel is set up with the same tables as the plain one, but with a single picture,
  // in buffer 3.
  compute_tunnel_tables();
  load_pcx("rgblght1.pcx", buffer3(), false);
  for (auto _ : state) {
    sway_frame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_sway_frame);

void BM_sky_frame(benchmark::State& state) {
  start_show_state();
  load_pcx("sky.pcx", buffer3(), false);
  load_sky_planes();
  for (auto _ : state) {
    sky_frame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_sky_frame);

// Arguments: the offset range and the wait of each picture scene (still,
// shaking, credits and greetings share the last).
void BM_picture_frame(benchmark::State& state) {
  start_show_state();
  load_pcx("onan.pcx", buffer1(), false);
  const auto range = static_cast<uint16_t>(state.range(0));
  const auto wait = static_cast<uint32_t>(state.range(1));
  for (auto _ : state) {
    // The 100 ms wait of the shaking case passes in virtual time, so it does not add 100 ms to the
    // measured frame. With range 0 the frame makes no random draws, so that case also leaves out
    // the generator.
    picture_frame(buffer1(), buffer2(), range, wait);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_picture_frame)->ArgNames({"range", "wait_ms"})->Args({0, 0})->Args({20, 100})->Args({2, 0});

void BM_load_pcx(benchmark::State& state) {
  start_show_state();
  const char* name = "bontuu.pcx";
  const auto file_size = static_cast<int64_t>(std::filesystem::file_size(data_directory() / name));
  for (auto _ : state) {
    load_pcx(name, buffer3(), false);
    benchmark::ClobberMemory();
  }
  // The size is that of the file on disk, so the reported rate is in file bytes read, not in
  // pixels decoded.
  state.SetBytesProcessed(state.iterations() * file_size);
}
BENCHMARK(BM_load_pcx);

// The whole fade is 51 steps (levels 100, 98 ... 0); step_time is one of them.
void BM_fade_out(benchmark::State& state) {
  start_show_state();
  load_pcx("kredex.pcx", buffer1(), false);
  for (auto _ : state) {
    fade_out();
    benchmark::ClobberMemory();
  }
  // The invariant rate multiplies 51 by the iterations and divides by the time; inverting it gives
  // seconds per step. A fade of 510 microseconds would show as 10 microseconds.
  state.counters["step_time"] =
      benchmark::Counter(51, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_fade_out)->Unit(benchmark::kMicrosecond);

// Gives the converters varied input instead of one flat colour. Pixel 320 gets 320 * 7 + 1 = 2241,
// which wraps to 193. The masks keep each DAC component within 0 to 63: colour 200 becomes 8, 50,
// 55.
void fill_screen_and_dac() {
  for (int i = 0; i < picture_bytes; ++i) vga_screen->bytes[i] = static_cast<uint8_t>(i * 7 + i / 320);
  for (int c = 0; c < 256; ++c) dac_write(static_cast<uint8_t>(c), c & 63, (c >> 2) & 63, (255 - c) & 63);
}

void BM_palette_to_argb(benchmark::State& state) {
  start_show_state();
  fill_screen_and_dac();
  std::vector<uint32_t> pixels(picture_bytes);
  for (auto _ : state) {
    // The palette is rebuilt on each pass, so the figure covers both the colour table and the
    // pixels. The last argument of the call below is the row pitch in bytes, four per pixel.
    const ArgbPalette palette = argb_palette(dac_table());
    screen_to_argb(vga_screen, palette, pixels.data(), screen_width * 4);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_palette_to_argb);

// One window picture at width x height (arguments), drawn into memory as the
// window draws it: the plain scaler straight from the screen through the
// colours, and --crt's filter from the screen converted through them first.
template <bool crt>
void window_picture(benchmark::State& state) {
  start_show_state();
  fill_screen_and_dac();
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const ArgbPalette colour = argb_palette(dac_table());
  // The plain scaler is built for the CRT case too, since its area tells the filter where the
  // picture lies in the window.
  const WindowScaler plain(width, height, false, false);
  const PictureArea& a = plain.area();
  CrtScaler filter(width, height, a.x, a.y, a.width, a.height);
  // SkipWithError only marks the run as failed and does not leave the function, hence the return.
  if (crt && !filter.scan_lines()) {
    state.SkipWithError("no scan lines at this size");
    return;
  }
  std::vector<uint32_t> picture(picture_bytes);
  // Widening the width first makes the product a size_t rather than an int.
  std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (auto _ : state) {
    // Chosen at compile time, so the loop carries no test. The CRT figure includes the conversion
    // to ARGB, which the plain scaler does not need as a separate pass.
    if constexpr (crt) {
      for (int i = 0; i < picture_bytes; ++i) picture[i] = colour[vga_screen->bytes[i]];
      filter.draw(picture.data(), 0xFF000000u, pixels.data(), width * 4);
    } else {
      plain.draw(vga_screen, colour, 0xFF000000u, pixels.data(), width * 4);
    }
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
}
void BM_plain_scaler(benchmark::State& state) { window_picture<false>(state); }
void BM_crt_scaler(benchmark::State& state) { window_picture<true>(state); }
BENCHMARK(BM_plain_scaler)->ArgNames({"width", "height"})->Args({960, 720})->Args({2880, 2160});
BENCHMARK(BM_crt_scaler)->ArgNames({"width", "height"})->Args({960, 720})->Args({2880, 2160});

// The scaling into the window's surface at the default size and the present,
// on whatever video driver runs here (offscreen when there is no display).
// One pixel changes each time: a frame the window already shows costs nothing.
void BM_present_window(benchmark::State& state) {
  start_show_state();
  fill_screen_and_dac();
  WindowDisplay window{WindowSettings{}};
  std::string error;
  // The window's own error text becomes the reason shown for the skipped benchmark.
  if (!window.show(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Frame frame;
  uint64_t number = 0;
  for (auto _ : state) {
    ++vga_screen[0];
    frame.take(vga_screen, dac_table());
    // The number grows before use, so the first frame is 1 and no two presents carry the same
    // number.
    window.present(ShownFrame{frame, ++number});
  }
  window.close();
}
BENCHMARK(BM_present_window);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    // The final 0 keeps a driver already named in the environment; offscreen is only the fallback
    // when neither display variable is set.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
  options().headless = true;
  set_data_directory(DEMO_DATA_DIR);
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so whatever is left is a mistake and ends
  // the program with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
