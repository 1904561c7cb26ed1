#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "art.h"

// Where the generator finds its fonts and texts.
struct Sources {
  std::filesystem::path fonts;   // directory of the DejaVu TrueType files
  std::filesystem::path assets;  // directory of the picture texts
};

// The wall textures and the sky: 256x256 texel planes over the picture bytes.
art::Picture tunnel_wall();
art::Picture light_tunnel_wall();
art::Picture cloud_sky();
// The overlay of the tunnel scene: its top-left 100x100, drawn in tunnel_wall's palette.
art::Picture probe_overlay();

art::Picture title_picture(const Sources& sources);
art::Picture break_picture(const Sources& sources);
art::Picture credits_picture(const Sources& sources);
art::Picture greetings_picture(const Sources& sources);

// The sky scene's two planes: texel rows for each screen pixel, then texel columns.
std::vector<uint8_t> sky_lookup();
