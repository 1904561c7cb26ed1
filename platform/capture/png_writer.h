#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/work_buffer.h"
#include "platform/screen/dac.h"

// Writes the screen's first 64,000 bytes as a 320 x 200 8-bit indexed PNG
// whose palette is the DAC in 8-bit intensities. Fast compression: a
// recording writes 70 of them a second of show. Returns false with the cause
// in error.
bool write_indexed_png(const std::filesystem::path& path, const WorkBuffer& screen, const DacTable& dac,
                       std::string& error);

// The same PNG into memory: png holds it and nothing else. Safe on any thread.
bool encode_indexed_png(const WorkBuffer& screen, const DacTable& dac, std::vector<uint8_t>& png,
                        std::string& error);
