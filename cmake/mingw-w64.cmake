# Cross-builds pelotas for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads flavour,
# whose std::thread is winpthreads'):
#     cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Programs built here are run under wine64 wherever the build runs them (the tests).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PELOTAS_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${PELOTAS_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELOTAS_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${PELOTAS_MINGW}-windres)

# Libraries and headers for Windows only from the cross compiler's own tree; programs from the
# build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${PELOTAS_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PELOTAS_WINE64 wine64 PATHS /usr/lib/wine /usr/lib64/wine)
if(PELOTAS_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PELOTAS_WINE64})
endif()
