// Writes the demo's music module from its text score: make_module SCORE OUTPUT
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "score.h"
#include "xm.h"

// Exit status is 2 for a wrong argument count and 1 for a read, score or write failure.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_module SCORE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "make_module: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  try {
    // The module is built whole before the output is opened, so a score error leaves an existing
    // output file untouched.
    const std::vector<uint8_t> bytes = music::write_xm(music::arrange_score(text.str()));
    const std::filesystem::path out_path(argv[2]);
    if (out_path.has_parent_path()) std::filesystem::create_directories(out_path.parent_path());
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream in error, and flushing first brings out errors
    // still held in the buffer.
    if (!out.flush()) {
      std::cerr << "make_module: cannot write " << argv[2] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "make_module: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
