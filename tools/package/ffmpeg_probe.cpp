// Links every FFmpeg function the demo loads for a video, so that
// dpkg-shlibdeps names the packages, and the versions, that have them: the
// demo itself does not link them (cmake/package.cmake).

#include "platform/capture/ffmpeg_library.h"

int main() {
#define DEMO_FFMPEG_USE(library, name) reinterpret_cast<const void*>(&::name),
  const void* volatile used[] = {DEMO_FFMPEG_FUNCTIONS(DEMO_FFMPEG_USE)};
#undef DEMO_FFMPEG_USE
  return used[0] == nullptr ? 1 : 0;
}
