/* Preloaded into the demo by scripts/bench, outside the program itself:
 * stamps the last key read from standard input and the first frame presented
 * that shows a picture (a window surface with a pixel that is not black), and times
 * every audio callback against the period of its buffer. Everything goes to
 * the file named by DEMO_TIMING_LOG, on CLOCK_MONOTONIC. A callback that
 * takes longer than its buffer's period is one the device would have run dry
 * on: SDL itself reports no underruns. */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static int64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static void log_line(const char* what, int64_t value) {
  const char* path = getenv("DEMO_TIMING_LOG");
  if (path == NULL) return;
  FILE* log = fopen(path, "a");
  if (log == NULL) return;
  fprintf(log, "%s %lld\n", what, (long long)value);
  fclose(log);
}

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

ssize_t read(int fd, void* buffer, size_t count) {
  static ssize_t (*real)(int, void*, size_t);
  if (real == NULL) real = (ssize_t(*)(int, void*, size_t))next("read");
  const ssize_t got = real(fd, buffer, count);
  if (fd == 0 && got > 0) log_line("key", now_ns());
  return got;
}

static int picture_shown;

/* A surface with a pixel that is not black: the bars and the screen before
 * the first picture are black. */
static int shows_picture(SDL_Surface* surface) {
  if (surface == NULL || SDL_LockSurface(surface) != 0) return 0;
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  const int bytes = surface->format->BytesPerPixel;
  int found = 0;
  for (int y = 0; y < surface->h && !found; ++y) {
    const Uint8* row = (const Uint8*)surface->pixels + y * surface->pitch;
    for (int x = 0; x < surface->w && !found; ++x) {
      Uint32 pixel = 0;
      SDL_memcpy(&pixel, row + x * bytes, bytes);
      found = pixel != black;
    }
  }
  SDL_UnlockSurface(surface);
  return found;
}

int SDL_UpdateWindowSurface(SDL_Window* window) {
  static int (*real)(SDL_Window*);
  if (real == NULL) real = (int (*)(SDL_Window*))next("SDL_UpdateWindowSurface");
  const int picture = !picture_shown && shows_picture(SDL_GetWindowSurface(window));
  const int result = real(window);
  if (picture && result == 0) {
    picture_shown = 1;
    log_line("frame", now_ns());
  }
  return result;
}

static SDL_AudioCallback app_callback;
static void* app_userdata;
static int64_t period_ns;
static int64_t callbacks, late, longest, widest_gap, last_start;

static void timed_callback(void* userdata, Uint8* stream, int length) {
  (void)userdata;
  const int64_t start = now_ns();
  app_callback(app_userdata, stream, length);
  const int64_t took = now_ns() - start;
  ++callbacks;
  if (took > longest) longest = took;
  if (took > period_ns) ++late;
  if (last_start != 0 && start - last_start > widest_gap) widest_gap = start - last_start;
  last_start = start;
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowed_changes) {
  static SDL_AudioDeviceID (*real)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
  if (real == NULL) {
    real = (SDL_AudioDeviceID(*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int))next(
        "SDL_OpenAudioDevice");
  }
  SDL_AudioSpec wrapped = *desired;
  if (desired->callback != NULL) {
    app_callback = desired->callback;
    app_userdata = desired->userdata;
    wrapped.callback = timed_callback;
  }
  SDL_AudioSpec have;
  const SDL_AudioDeviceID id =
      real(device, iscapture, &wrapped, obtained != NULL ? obtained : &have, allowed_changes);
  const SDL_AudioSpec* got = obtained != NULL ? obtained : &have;
  if (id != 0 && got->freq > 0) {
    period_ns = (int64_t)got->samples * 1000000000 / got->freq;
    log_line("audio_period_ns", period_ns);
    log_line("audio_buffer_bytes", got->size);
  }
  return id;
}

/* The demo ends with _exit, so the figures go out when the device closes. */
static void report_audio(void) {
  static int reported;
  if (period_ns == 0 || reported) return;
  reported = 1;
  log_line("audio_callbacks", callbacks);
  log_line("audio_late_callbacks", late);
  log_line("audio_longest_callback_ns", longest);
  log_line("audio_widest_gap_ns", widest_gap);
}

void SDL_CloseAudioDevice(SDL_AudioDeviceID id) {
  static void (*real)(SDL_AudioDeviceID);
  if (real == NULL) real = (void (*)(SDL_AudioDeviceID))next("SDL_CloseAudioDevice");
  real(id);
  report_audio();
}

void SDL_QuitSubSystem(Uint32 flags) {
  static void (*real)(Uint32);
  if (real == NULL) real = (void (*)(Uint32))next("SDL_QuitSubSystem");
  real(flags);
  if (flags & SDL_INIT_AUDIO) report_audio();
}
