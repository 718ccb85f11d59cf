/* Counts the frames a program shows: loaded with LD_PRELOAD, it passes every
 * glXSwapBuffers on to the GL library and writes the running count into the file named by
 * $ORBIQUA_SWAP_COUNT_FILE (rewritten at most once a second). For the soak run. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef void (*swap_fn)(void*, unsigned long);

static unsigned long long frames;
static time_t last_write;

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

void glXSwapBuffers(void* display, unsigned long drawable) {
  static swap_fn next = NULL;
  if (next == NULL) next = (swap_fn)dlsym(RTLD_NEXT, "glXSwapBuffers");
  if (next != NULL) next(display, drawable);
  ++frames;
  const time_t now = time(NULL);
  if (now != last_write) {
    last_write = now;
    write_count();
  }
}
