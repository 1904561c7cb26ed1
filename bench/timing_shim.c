/* Preloaded into the demo by scripts/bench, outside the program itself:
 * stamps the last key read from standard input and the first frame presented
 * that shows a picture (a window surface with a pixel that is not black), and times
 * every audio callback against the period of its buffer. Everything goes to
 * the file named by DEMO_TIMING_LOG, on CLOCK_MONOTONIC. A callback that
 * takes longer than its buffer's period is one the device would have run dry
 * on: SDL itself reports no underruns.
 *
 * For the sync figures it also keeps, and writes when the audio device
 * closes: the start of every audio callback ("callback K NS"), every present
 * of either path ("present NS"), and where in the stream the music's order
 * changes ("order ORDER FRAME"): it reads the music engine's calls into
 * libopenmpt inside each callback in small pieces and asks the order after
 * each, so the frame is the stream's own, counted from the first callback;
 * and the frame of the stream's first sound ("sound FRAME"). */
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

enum { max_presents = 1 << 16, max_callbacks = 1 << 15, max_orders = 1024 };
static int64_t presents[max_presents];
static int present_count;
static const char* present_path;

static void stamp_present_at(const char* path, int64_t at) {
  present_path = path;
  if (present_count < max_presents) presents[present_count++] = at;
}

static void stamp_present(const char* path) { stamp_present_at(path, now_ns()); }

int SDL_UpdateWindowSurface(SDL_Window* window) {
  static int (*real)(SDL_Window*);
  if (real == NULL) real = (int (*)(SDL_Window*))next("SDL_UpdateWindowSurface");
  const int picture = !picture_shown && shows_picture(SDL_GetWindowSurface(window));
  const int result = real(window);
  if (result == 0) stamp_present("surface");
  if (picture && result == 0) {
    picture_shown = 1;
    log_line("frame", now_ns());
  }
  return result;
}

/* The same for a renderer's frame, read back before it is presented. */
static int renders_picture(SDL_Renderer* renderer) {
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0 || width <= 0 || height <= 0) return 0;
  Uint32* pixels = malloc((size_t)width * (size_t)height * 4);
  if (pixels == NULL) return 0;
  int found = 0;
  if (SDL_RenderReadPixels(renderer, NULL, SDL_PIXELFORMAT_ARGB8888, pixels, width * 4) == 0) {
    for (int i = 0; i < width * height && !found; ++i) found = (pixels[i] & 0xFFFFFF) != 0;
  }
  free(pixels);
  return found;
}

/* DEMO_VSYNC_HZ=N stands in for a display refreshing N times a second where
 * there is none (Xvfb): a frame presented is shown at the first refresh after
 * it not taken by an earlier one, and the driver holds two frames (the next to
 * be shown and one behind it), so a present that finds two waiting waits until
 * the first is shown, as a vsync'd swap does. The present is stamped when its
 * frame is shown, and the waits are added up. */
static int64_t vsync_period;
static int64_t last_shown;
static int64_t present_waits, longest_present_wait, total_present_wait;

void SDL_RenderPresent(SDL_Renderer* renderer) {
  static void (*real)(SDL_Renderer*);
  if (real == NULL) {
    real = (void (*)(SDL_Renderer*))next("SDL_RenderPresent");
    const char* hz = getenv("DEMO_VSYNC_HZ");
    if (hz != NULL && atoi(hz) > 0) vsync_period = 1000000000 / atoi(hz);
  }
  const int picture = !picture_shown && renders_picture(renderer);
  real(renderer);
  if (picture) {
    picture_shown = 1;
    log_line("frame", now_ns());
  }
  if (vsync_period == 0) {
    stamp_present("vsync");
    return;
  }
  int64_t now = now_ns();
  if (last_shown - vsync_period > now) {
    const int64_t wait = last_shown - vsync_period - now;
    struct timespec pause = {(time_t)(wait / 1000000000), (long)(wait % 1000000000)};
    nanosleep(&pause, NULL);
    ++present_waits;
    total_present_wait += wait;
    if (wait > longest_present_wait) longest_present_wait = wait;
    now = now_ns();
  }
  int64_t shown = (now / vsync_period + 1) * vsync_period;
  if (shown <= last_shown) shown = last_shown + vsync_period;
  last_shown = shown;
  stamp_present_at("vsync", shown);
}

/* The stream as the callbacks deliver it, and the music's order in it. */
static int64_t callback_starts[max_callbacks];
static int64_t callback_count;
/* Only the callback's own thread is probed: the show's thread reads a silent
 * copy of the module to time its orders, which is not the stream. */
static __thread int in_callback;
static int64_t frames_into_callback;
/* The stream's first sound, the frame from which the page's stream can be
 * set beside this one (SDL writes silence of its own while the device is
 * paused, so a file of the stream numbers its frames otherwise). */
static int64_t first_sound = -1;
static Uint8 stream_silence;
static int64_t frames_per_callback;
static struct {
  int order;
  int64_t frame;
} orders[max_orders];
static int order_count;
static int last_order = -1;

/* libopenmpt's openmpt::module::get_current_order() const. */
static int32_t current_order(const void* self) {
  static int32_t (*real)(const void*);
  if (real == NULL) real = (int32_t(*)(const void*))next("_ZNK7openmpt6module17get_current_orderEv");
  return real(self);
}

/* Inside a callback a read is done in pieces of this many frames, the order
 * asked after each: a new order is put at the start of the piece that brought
 * it, so its frame is early by less than a piece (0.36 ms at 44.1 kHz). The
 * music engine asks only after each of its own reads and so sees the change
 * later; that lateness is part of what is measured. */
enum { probe_frames = 16 };

typedef size_t (*ModuleRead)(void*, int32_t, size_t, int16_t*);

static size_t probed_read(ModuleRead real, int channels, void* self, int32_t rate, size_t count,
                          int16_t* out) {
  if (!in_callback) return real(self, rate, count, out);
  size_t got = 0;
  while (got < count) {
    const size_t piece = count - got < probe_frames ? count - got : probe_frames;
    const size_t read = real(self, rate, piece, out + got * (size_t)channels);
    const int32_t order = current_order(self);
    if (order != last_order && order_count < max_orders) {
      orders[order_count].order = order;
      orders[order_count].frame = (callback_count - 1) * frames_per_callback + frames_into_callback;
      ++order_count;
    }
    last_order = order;
    frames_into_callback += (int64_t)piece;
    got += read;
    if (read < piece) break;
  }
  return got;
}

/* openmpt::module::read_interleaved_stereo(int32_t, size_t, int16_t*) and
 * read(int32_t, size_t, int16_t*) (mono), called with the module as `this`. */
size_t _ZN7openmpt6module23read_interleaved_stereoEimPs(void* self, int32_t rate, size_t count,
                                                        int16_t* out) {
  static ModuleRead real;
  if (real == NULL) real = (ModuleRead)next("_ZN7openmpt6module23read_interleaved_stereoEimPs");
  return probed_read(real, 2, self, rate, count, out);
}

size_t _ZN7openmpt6module4readEimPs(void* self, int32_t rate, size_t count, int16_t* out) {
  static ModuleRead real;
  if (real == NULL) real = (ModuleRead)next("_ZN7openmpt6module4readEimPs");
  return probed_read(real, 1, self, rate, count, out);
}

static SDL_AudioCallback app_callback;
static void* app_userdata;
static int64_t period_ns;
static int64_t callbacks, late, longest, widest_gap, last_start;

static void timed_callback(void* userdata, Uint8* stream, int length) {
  (void)userdata;
  const int64_t start = now_ns();
  if (callback_count < max_callbacks) callback_starts[callback_count] = start;
  ++callback_count;
  in_callback = 1;
  frames_into_callback = 0;
  app_callback(app_userdata, stream, length);
  in_callback = 0;
  if (first_sound < 0 && frames_per_callback > 0) {
    const int frame_bytes = length / (int)frames_per_callback;
    for (int i = 0; i < length; ++i) {
      if (stream[i] != stream_silence) {
        first_sound = (callback_count - 1) * frames_per_callback + i / frame_bytes;
        break;
      }
    }
  }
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
    frames_per_callback = got->samples;
    stream_silence = got->silence;
    log_line("audio_rate", got->freq);
    log_line("audio_frames_per_callback", got->samples);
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
  if (vsync_period != 0) {
    log_line("vsync_period_ns", vsync_period);
    log_line("present_waits", present_waits);
    log_line("present_longest_wait_ns", longest_present_wait);
    log_line("present_total_wait_ns", total_present_wait);
  }
  const char* path = getenv("DEMO_TIMING_LOG");
  FILE* log = path == NULL ? NULL : fopen(path, "a");
  if (log == NULL) return;
  if (present_path != NULL) fprintf(log, "present_path %s\n", present_path);
  for (int64_t k = 0; k < callback_count && k < max_callbacks; ++k)
    fprintf(log, "callback %lld %lld\n", (long long)k, (long long)callback_starts[k]);
  for (int i = 0; i < present_count; ++i) fprintf(log, "present %lld\n", (long long)presents[i]);
  for (int i = 0; i < order_count; ++i)
    fprintf(log, "order %d %lld\n", orders[i].order, (long long)orders[i].frame);
  if (first_sound >= 0) fprintf(log, "sound %lld\n", (long long)first_sound);
  fclose(log);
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
