# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# The win32 thread variant is used: the program has one thread, and that
# variant needs no threads library. Everything is linked statically, so
# KORVAL.exe needs nothing beyond what every Windows installation has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KORVAL_MINGW_PREFIX i686-w64-mingw32)
find_program(KORVAL_MINGW_CXX NAMES ${KORVAL_MINGW_PREFIX}-g++-win32 ${KORVAL_MINGW_PREFIX}-g++ REQUIRED)
find_program(KORVAL_MINGW_CC NAMES ${KORVAL_MINGW_PREFIX}-gcc-win32 ${KORVAL_MINGW_PREFIX}-gcc REQUIRED)
find_program(KORVAL_MINGW_RC NAMES ${KORVAL_MINGW_PREFIX}-windres)
set(CMAKE_CXX_COMPILER ${KORVAL_MINGW_CXX})
set(CMAKE_C_COMPILER ${KORVAL_MINGW_CC})
if(KORVAL_MINGW_RC)
  set(CMAKE_RC_COMPILER ${KORVAL_MINGW_RC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${KORVAL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Double arithmetic in SSE2 registers, rounded to double at every step as on
# x86-64; long double stays the 80-bit x87 format.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
