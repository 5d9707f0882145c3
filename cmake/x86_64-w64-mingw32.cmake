# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64,
# the posix threads flavour: the suite and the failure record use threads);
# the suite's programs run under Wine (wine64):
#
#   cmake -S . -B build-windows --toolchain cmake/x86_64-w64-mingw32.cmake \
#     -DKELOS2_PLATFORM=OFF -DKELOS2_PNG=OFF -DKELOS2_TOOLS=OFF -DKELOS2_EXAMPLES=OFF -DKELOS2_BENCH=OFF \
#     -DKELOS2_HOST_TOOLS=build/bin
#   cmake --build build-windows && (cd build-windows && ctest)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(kelos2_mingw x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${kelos2_mingw}-gcc-posix ${kelos2_mingw}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${kelos2_mingw}-g++-posix ${kelos2_mingw}-g++ REQUIRED)
set(CMAKE_RC_COMPILER ${kelos2_mingw}-windres)

set(kelos2_mingw_root /usr/${kelos2_mingw})
set(CMAKE_FIND_ROOT_PATH ${kelos2_mingw_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run under Wine, which finds the MinGW runtime DLLs
# (libstdc++, libgcc, winpthread) through WINEPATH.
find_program(KELOS2_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(KELOS2_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELOS2_WINE})
endif()
