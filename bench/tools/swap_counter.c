/* Counts the frames a program shows: loaded with LD_PRELOAD, it passes every
 * glXSwapBuffers on to the GL library and writes the running count into the file named by
 * $ORBIQUA_SWAP_COUNT_FILE (rewritten at most once a second). For the soak and frame-rate
 * runs.
 *
 * With $ORBIQUA_FIRST_FRAME_FILE it also writes, in milliseconds since the program was
 * loaded, when the first frame was shown ("first_frame_ms=", with the processor time of the
 * whole program and of the thread that shows the frames until then) and when the first frame
 * was shown whose picture is lit ("lit_frame_ms=", with its number): at least one pixel in a
 * hundred of the back buffer has a channel of 16 or more (of 255), read back before the swap
 * until such a frame comes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef void (*swap_fn)(void*, unsigned long);
typedef void (*get_integer_fn)(unsigned, int*);
typedef void (*bind_fn)(unsigned, unsigned);
typedef void (*store_fn)(unsigned, int);
typedef void (*read_buffer_fn)(unsigned);
typedef void (*read_pixels_fn)(int, int, int, int, unsigned, unsigned, void*);
typedef void* (*lookup_fn)(const unsigned char*);

enum {
  kViewport = 0x0BA2,
  kPackAlignment = 0x0D05,
  kReadBuffer = 0x0C02,
  kBack = 0x0405,
  kReadFramebuffer = 0x8CA8,
  kReadFramebufferBinding = 0x8CAA,
  kPixelPackBuffer = 0x88EB,
  kPixelPackBufferBinding = 0x88ED,
  kRgba = 0x1908,
  kUnsignedByte = 0x1401,
};

static unsigned long long frames;
static time_t last_write;
static struct timespec loaded_at;
static int first_frame_written;
static int lit_frame_written;

__attribute__((constructor)) static void remember_start(void) { clock_gettime(CLOCK_MONOTONIC, &loaded_at); }

static double cpu_milliseconds(clockid_t clock) {
  struct timespec spent;
  clock_gettime(clock, &spent);
  return (double)spent.tv_sec * 1000.0 + (double)spent.tv_nsec / 1e6;
}

static double milliseconds_since_load(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - loaded_at.tv_sec) * 1000.0 + (double)(now.tv_nsec - loaded_at.tv_nsec) / 1e6;
}

static void write_count(void) {
  const char* path = getenv("ORBIQUA_SWAP_COUNT_FILE");
  if (path == NULL) return;
  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s.part", path);
  FILE* file = fopen(temporary, "w");
  if (file == NULL) return;
  fprintf(file, "%llu\n", frames);
  fclose(file);
  rename(temporary, path);
}

static void append_line(const char* path, const char* line) {
  FILE* file = fopen(path, "a");
  if (file == NULL) return;
  fputs(line, file);
  fclose(file);
}

static void* gl_function(const char* name) {
  static lookup_fn lookup = NULL;
  if (lookup == NULL) lookup = (lookup_fn)dlsym(RTLD_DEFAULT, "glXGetProcAddressARB");
  void* function = lookup != NULL ? lookup((const unsigned char*)name) : NULL;
  return function != NULL ? function : dlsym(RTLD_DEFAULT, name);
}

/* Whether the back buffer of the current context is lit (see the top); the read state is
 * put back as it was. */
static int back_buffer_is_lit(void) {
  get_integer_fn get_integer = (get_integer_fn)gl_function("glGetIntegerv");
  bind_fn bind_framebuffer = (bind_fn)gl_function("glBindFramebuffer");
  bind_fn bind_buffer = (bind_fn)gl_function("glBindBuffer");
  store_fn pixel_store = (store_fn)gl_function("glPixelStorei");
  read_buffer_fn read_buffer = (read_buffer_fn)gl_function("glReadBuffer");
  read_pixels_fn read_pixels = (read_pixels_fn)gl_function("glReadPixels");
  if (!get_integer || !bind_framebuffer || !bind_buffer || !pixel_store || !read_buffer || !read_pixels) return 0;

  int viewport[4] = {0, 0, 0, 0};
  int framebuffer = 0, pack_buffer = 0, alignment = 4, buffer = kBack;
  get_integer(kViewport, viewport);
  get_integer(kReadFramebufferBinding, &framebuffer);
  get_integer(kPixelPackBufferBinding, &pack_buffer);
  get_integer(kPackAlignment, &alignment);
  get_integer(kReadBuffer, &buffer);
  const int width = viewport[0] + viewport[2], height = viewport[1] + viewport[3];
  if (width <= 0 || height <= 0) return 0;
  unsigned char* pixels = malloc((size_t)width * (size_t)height * 4);
  if (pixels == NULL) return 0;

  bind_framebuffer(kReadFramebuffer, 0);
  bind_buffer(kPixelPackBuffer, 0);
  pixel_store(kPackAlignment, 4);
  read_buffer(kBack);
  read_pixels(0, 0, width, height, kRgba, kUnsignedByte, pixels);
  read_buffer((unsigned)buffer);
  pixel_store(kPackAlignment, alignment);
  bind_buffer(kPixelPackBuffer, (unsigned)pack_buffer);
  bind_framebuffer(kReadFramebuffer, (unsigned)framebuffer);

  size_t lit = 0;
  const size_t count = (size_t)width * (size_t)height;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* p = pixels + i * 4;
    if (p[0] >= 16 || p[1] >= 16 || p[2] >= 16) ++lit;
  }
  free(pixels);
  return lit * 100 >= count;
}

static void note_frame_times(void) {
  const char* path = getenv("ORBIQUA_FIRST_FRAME_FILE");
  if (path == NULL || lit_frame_written) return;
  char line[128];
  if (!first_frame_written) {
    first_frame_written = 1;
    snprintf(line, sizeof line, "first_frame_ms=%.0f cpu_ms=%.0f thread_cpu_ms=%.0f\n", milliseconds_since_load(),
             cpu_milliseconds(CLOCK_PROCESS_CPUTIME_ID), cpu_milliseconds(CLOCK_THREAD_CPUTIME_ID));
    append_line(path, line);
  }
  if (back_buffer_is_lit()) {
    lit_frame_written = 1;
    snprintf(line, sizeof line, "lit_frame_ms=%.0f frame=%llu\n", milliseconds_since_load(), frames + 1);
    append_line(path, line);
  }
}

void glXSwapBuffers(void* display, unsigned long drawable) {
  static swap_fn next = NULL;
  if (next == NULL) next = (swap_fn)dlsym(RTLD_NEXT, "glXSwapBuffers");
  note_frame_times();
  if (next != NULL) next(display, drawable);
  ++frames;
  const time_t now = time(NULL);
  if (now != last_write) {
    last_write = now;
    write_count();
  }
}
