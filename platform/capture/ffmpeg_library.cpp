/*
 * Opens three FFmpeg libraries at run time and fills a table of function pointers from the
 * header's list. The work is done once, behind loaded_once, and its result is shared by
 * load_ffmpeg and ffmpeg. ffmpeg dereferences that result unchecked, so load_ffmpeg must have
 * succeeded first.
 */
#include "platform/capture/ffmpeg_library.h"

#include <dlfcn.h>

#include <optional>

extern "C" {
#include <libavutil/macros.h>
}

namespace {

// The libraries as the list of functions names them, each its place below.
enum Library { avutil, avcodec, avformat };

// Indexed by Library, so both must keep the same order. The major version comes from the headers:
// 60 for avcodec gives "libavcodec.so.60", matching the struct layouts compiled in.
constexpr const char* sonames[] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

// Without functions, error says why.
struct Loaded {
  std::optional<Ffmpeg> functions;
  std::string error;
};

Loaded load() {
  Loaded loaded;
  // The handles stay open to the end: the encoders' threads run in their code.
  void* handles[std::size(sonames)] = {};
  // RTLD_NOW resolves the functions a library needs here, so one that is missing fails the load,
  // not a later call.
  for (size_t i = 0; i < std::size(sonames); ++i) {
    handles[i] = dlopen(sonames[i], RTLD_NOW | RTLD_LOCAL);
    if (handles[i] == nullptr) {
      const char* why = dlerror();
      loaded.error = std::string("--video needs FFmpeg's ") + sonames[i] +
                     ", which cannot be loaded: " + (why != nullptr ? why : "no reason given");
      return loaded;
    }
  }
  Ffmpeg functions;
// Expanded for each entry: (avutil, av_free) looks up "av_free" in handles[0] and stores it in
// functions.av_free. Its return leaves load itself.
#define DEMO_FFMPEG_BIND(library, function)                                                                \
  functions.function = reinterpret_cast<decltype(functions.function)>(dlsym(handles[library], #function)); \
  if (functions.function == nullptr) {                                                                     \
    loaded.error =                                                                                         \
        std::string("FFmpeg's ") + sonames[library] + " has no " #function ", which --video needs";        \
    return loaded;                                                                                         \
  }
  DEMO_FFMPEG_FUNCTIONS(DEMO_FFMPEG_BIND)
#undef DEMO_FFMPEG_BIND
  loaded.functions = functions;
  return loaded;
}

const Loaded& loaded_once() {
  // A failure is kept too: later calls get the same error without another try.
  static const Loaded loaded = load();
  return loaded;
}

}  // namespace

const Ffmpeg* load_ffmpeg(std::string& error) {
  const Loaded& loaded = loaded_once();
  if (!loaded.functions) {
    error = loaded.error;
    return nullptr;
  }
  return &*loaded.functions;
}

const Ffmpeg& ffmpeg() { return *loaded_once().functions; }

std::vector<std::string> ffmpeg_sonames() { return {std::begin(sonames), std::end(sonames)}; }
