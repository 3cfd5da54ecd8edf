/*
 * Loads FFmpeg's shared libraries at run time and fills a table of function pointers from them.
 * The first call to either public function does the work, and its outcome, good or bad, is kept
 * for the process, so a failure isn't retried. Callers get the table only when every entry was
 * found.
 */
#include "ffmpeg_library.h"

#include <dlfcn.h>

namespace {

struct Loaded {
    FfmpegLibrary functions;
    bool complete = false;
    std::string problem;
};

// The major version is part of the file name because FFmpeg's struct layouts can differ between
// majors, and the decoder reads those structs directly.
std::string soname(const char* name, int major) {
    return "lib" + std::string(name) + ".so." + std::to_string(major);
}

// Opens the three libraries (kept open for the process) and finds every function.
Loaded load() {
    Loaded loaded;
    void* handles[] = {nullptr, nullptr, nullptr};
    const std::string names[] = {soname("avutil", LIBAVUTIL_VERSION_MAJOR),
                                 soname("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                 soname("avformat", LIBAVFORMAT_VERSION_MAJOR)};
    // avutil comes first because the other two depend on it; if it is absent, the message names it
    // and not a library that needs it.
    for (int i = 0; i < 3; ++i) {
        handles[i] = dlopen(names[i].c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            loaded.problem = "FFmpeg's library " + names[i] + " is not installed";
            return loaded;
        }
    }
    const auto find = [&handles](const char* name) {
        for (void* handle : handles) {
            if (void* found = dlsym(handle, name)) return found;
        }
        return static_cast<void*>(nullptr);
    };
// The type comes from FFmpeg's header, so each pointer has its function's real signature. The
// first name not found returns with `complete` still false.
#define KORVAL_FFMPEG_FIND(name)                                              \
    loaded.functions.name = reinterpret_cast<decltype(&::name)>(find(#name)); \
    if (!loaded.functions.name) {                                             \
        loaded.problem = "FFmpeg's libraries do not have " #name;             \
        return loaded;                                                        \
    }
    KORVAL_FFMPEG_FUNCTIONS(KORVAL_FFMPEG_FIND)
#undef KORVAL_FFMPEG_FIND
    loaded.complete = true;
    return loaded;
}

const Loaded& loaded() {
    // Initialised once even when several threads arrive together.
    static const Loaded once = load();
    return once;
}

}  // namespace

const FfmpegLibrary* ffmpeg_library() { return loaded().complete ? &loaded().functions : nullptr; }

const std::string& ffmpeg_library_problem() { return loaded().problem; }
