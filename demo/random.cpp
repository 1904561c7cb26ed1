/*
 * Advances the shared generator once per call, modulo 2^32, and scales the new state to the range
 * asked for.
 */
#include "demo/random.h"

#include "demo/demo_state.h"

uint16_t random_below(uint16_t n) {
  uint32_t& state = demo_state().random_state;
  state = state * 134775813u + 1u;
  // The product needs 64 bits, and its upper half is the result: state 0x80000000 with n = 20
  // gives 10. The result stays below n, except that n = 0 gives 0.
  return static_cast<uint16_t>((static_cast<uint64_t>(state) * n) >> 32);
}
