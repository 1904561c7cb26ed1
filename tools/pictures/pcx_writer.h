#pragma once

#include <cstdint>
#include <vector>

#include "art.h"

// The picture as a PCX file: version 5 header, run-length coded lines of 320 bytes,
// the 0x0C marker and the 768-byte palette.
std::vector<uint8_t> encode_pcx(const art::Picture& picture);
