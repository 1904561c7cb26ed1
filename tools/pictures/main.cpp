// Writes the stand-in pictures and the sky's lookup file into a data directory.
// Usage: make_pictures OUTPUT_DIR ASSET_DIR FONT_DIR
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "pcx_writer.h"
#include "pictures.h"

namespace {

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this single test covers both opening and
  // writing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR ASSET_DIR FONT_DIR\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path output = argv[1];
    // The font directory is the first member, so the last argument comes first here.
    const Sources sources{argv[3], argv[2]};
    std::filesystem::create_directories(output);
    // The table holds functions, not finished pictures, so each picture is made only when the loop
    // below reaches it. The lambdas refer to sources, which outlives them.
    const std::pair<const char*, std::function<art::Picture()>> pictures[] = {
        {"bontuu.pcx", [&] { return title_picture(sources); }},
        {"tunna.pcx", tunnel_wall},
        {"bounty.pcx", probe_overlay},
        {"rgblght1.pcx", light_tunnel_wall},
        {"onan.pcx", [&] { return break_picture(sources); }},
        {"sky.pcx", cloud_sky},
        {"kredex.pcx", [&] { return credits_picture(sources); }},
        {"grit.pcx", [&] { return greetings_picture(sources); }},
    };
    // An exception from any picture ends the run with status 1; files written before it stay in
    // the directory.
    for (const auto& [name, make] : pictures) write_file(output / name, encode_pcx(make()));
    write_file(output / "porno.kul", sky_lookup());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
