/* LD_PRELOAD probe: counts libsndfile's openings (each a decoding of the song from its first
 * frame) and prints the count to standard error when the process ends.
 *   cc -shared -fPIC -O2 -o count_decodings.so count_decodings.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef void* (*open_virtual_fn)(void*, int, void*, void*);

static int openings = 0;

static void report(void) { fprintf(stderr, "decodings: %d\n", openings); }

void* sf_open_virtual(void* io, int mode, void* info, void* user) {
    static open_virtual_fn real = NULL;
    if (!real) {
        real = (open_virtual_fn)dlsym(RTLD_NEXT, "sf_open_virtual");
        atexit(report);
    }
    void* file = real(io, mode, info, user);
    if (file) ++openings;
    return file;
}
