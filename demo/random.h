#pragma once

#include <cstdint>

// A pseudo-random integer from 0 to n - 1, from the program-wide generator.
uint16_t random_below(uint16_t n);
