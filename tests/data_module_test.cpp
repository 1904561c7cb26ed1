// The generated music module as libopenmpt plays it: the scenes end on orders 2, 4, ..., 12, so
// every order must come in turn, none may be silent, and the song must loop back to order 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr size_t block = 512;

std::vector<char> module_bytes() {
  std::ifstream in(DEMO_DATA_DIR "/demo.gdm", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One pass of the song and two seconds of its repeat, with the order playing at each block.
struct Playback {
  std::vector<int> order_per_block;
  std::vector<double> energy_per_block;
};

class DataModule : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::vector<char> bytes = module_bytes();
    ASSERT_FALSE(bytes.empty()) << "no module at " DEMO_DATA_DIR "/demo.gdm";
    module = std::make_unique<openmpt::module>(bytes);
    module->set_repeat_count(-1);
    playback = std::make_unique<Playback>();
    const size_t blocks = static_cast<size_t>((module->get_duration_seconds() + 2) * rate / block);
    std::vector<float> left(block), right(block);
    for (size_t b = 0; b < blocks; ++b) {
      playback->order_per_block.push_back(module->get_current_order());
      module->read(rate, block, left.data(), right.data());
      double e = 0;
      for (size_t i = 0; i < block; ++i) e += left[i] * left[i] + right[i] * right[i];
      playback->energy_per_block.push_back(e);
    }
  }
  static void TearDownTestSuite() {
    module.reset();
    playback.reset();
  }
  static inline std::unique_ptr<openmpt::module> module;
  static inline std::unique_ptr<Playback> playback;
};

TEST_F(DataModule, HasTheThirteenOrdersTheScenesWaitFor) { EXPECT_GE(module->get_num_orders(), 13); }

TEST_F(DataModule, LastsNinetySecondsToThreeMinutes) {
  EXPECT_GE(module->get_duration_seconds(), 90.0);
  EXPECT_LE(module->get_duration_seconds(), 180.0);
}

TEST_F(DataModule, PlaysEveryOrderInTurnThenLoopsToTheFirst) {
  std::vector<int> heard;
  for (int o : playback->order_per_block)
    if (heard.empty() || heard.back() != o) heard.push_back(o);
  std::vector<int> expected(module->get_num_orders());
  std::iota(expected.begin(), expected.end(), 0);
  expected.push_back(0);
  EXPECT_EQ(heard, expected);
}

TEST_F(DataModule, NoOrderIsSilent) {
  const int orders = module->get_num_orders();
  std::vector<double> energy(orders), samples(orders);
  // Only the first pass: the repeat at the end plays order 0 again.
  const size_t pass = static_cast<size_t>(module->get_duration_seconds() * rate / block);
  for (size_t b = 0; b < pass; ++b) {
    const int o = playback->order_per_block[b];
    ASSERT_GE(o, 0);
    ASSERT_LT(o, orders);
    energy[o] += playback->energy_per_block[b];
    samples[o] += 2.0 * block;
  }
  for (int o = 0; o < orders; ++o) {
    ASSERT_GT(samples[o], 0) << "order " << o << " never played";
    const double rms_db = 10 * std::log10(std::max(energy[o] / samples[o], 1e-24));
    EXPECT_GT(rms_db, -40.0) << "order " << o;
  }
}

}  // namespace
