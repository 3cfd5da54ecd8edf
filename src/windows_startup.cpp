// Start-up settings of the Windows program.
#ifdef _WIN32

// The C runtime expands arguments holding * or ? into the names of the
// matching files before main counts them, as Windows console programs do.
extern "C" {
int _dowildcard = -1;
}

#endif
