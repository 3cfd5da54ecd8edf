/* LD_PRELOAD probe: counts the decodings of a song in a run (each opening of a decoder,
 * avcodec_open2, which the program finds with dlsym in FFmpeg's libraries) and prints the
 * count to standard error when the process ends.
 *   cc -shared -fPIC -O2 -o count_decodings.so count_decodings.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*open2_fn)(void*, const void*, void**);
typedef void* (*dlsym_fn)(void*, const char*);

static int openings = 0;
static open2_fn real_open2 = NULL;

static void report(void) { fprintf(stderr, "decodings: %d\n", openings); }

static int counting_open2(void* codec, const void* decoder, void** options) {
    int code = real_open2(codec, decoder, options);
    if (code >= 0) ++openings;
    return code;
}

void* dlsym(void* handle, const char* name) {
    static dlsym_fn real = NULL;
    if (!real) {
        real = (dlsym_fn)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
        if (!real) real = (dlsym_fn)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
        atexit(report);
    }
    void* found = real(handle, name);
    if (found && strcmp(name, "avcodec_open2") == 0) {
        real_open2 = (open2_fn)found;
        return (void*)counting_open2;
    }
    return found;
}
