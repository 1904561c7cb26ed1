/*
 * Pins the generator's output: a reset restarts the same sequence, and the range passed in only
 * scales a draw, without changing how the state advances.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "demo/demo_state.h"
#include "demo/random.h"

namespace {

std::vector<uint16_t> draws(uint16_t n, int count) {
  std::vector<uint16_t> values;
  for (int i = 0; i < count; ++i) values.push_back(random_below(n));
  return values;
}

TEST(RandomBelow, EveryRunDrawsTheSameSequence) {
  reset_demo_state();
  EXPECT_EQ(draws(30, 6), (std::vector<uint16_t>{0, 0, 25, 6, 8, 20}));
  reset_demo_state();
  EXPECT_EQ(draws(30, 6), (std::vector<uint16_t>{0, 0, 25, 6, 8, 20}));
}

TEST(RandomBelow, OneStateScaledByEachRange) {
  reset_demo_state();
  const std::vector<uint16_t> by_30 = draws(30, 200);
  reset_demo_state();
  const std::vector<uint16_t> by_60 = draws(60, 200);
  // A draw of 25 below 30 must be 50 or 51 below 60, and both halve to 25.
  for (size_t i = 0; i < by_30.size(); ++i) EXPECT_EQ(by_60[i] / 2, by_30[i]) << i;

  reset_demo_state();
  for (uint16_t value : draws(1, 50)) EXPECT_EQ(value, 0);
  for (uint16_t value : draws(65535, 1000)) EXPECT_LT(value, 65535);
}

}  // namespace
