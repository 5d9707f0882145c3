# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# suite's programs run under qemu-user (qemu-aarch64) with the cross
# toolchain's libraries:
#
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake \
#     -DKELOS2_TOOLS=OFF -DKELOS2_BENCH=OFF -DKELOS2_HOST_TOOLS=build/bin
#   cmake --build build-arm64 && (cd build-arm64 && ctest)
#
# The platform layer, PNG and modules take Debian's arm64 packages, installed
# beside the build machine's own (multiarch: dpkg --add-architecture arm64,
# then libsdl2-dev:arm64 libspng-dev:arm64 libopenmpt-dev:arm64; they land in
# /usr/lib/aarch64-linux-gnu). Without them, configure with
# -DKELOS2_PLATFORM=OFF -DKELOS2_PNG=OFF -DKELOS2_EXAMPLES=OFF.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The cross toolchain's own C and C++ libraries, then the multiarch
# packages' (headers in /usr/include, libraries in /usr/lib/aarch64-linux-gnu:
# the library architecture keeps the build machine's out of reach).
set(kelos2_arm64_root /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${kelos2_arm64_root} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the arm64 packages' .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The programs run with one C library: the arm64 package's where it is
# installed (libc6:arm64, which the libraries above bring), as the dynamic
# linker finds it through the machine's own cache; else the cross
# toolchain's. (The cross toolchain's dynamic linker with the package's
# C library, two builds of glibc, hangs forked children.)
if(EXISTS /lib/ld-linux-aarch64.so.1)
  set(kelos2_arm64_run_root /)
else()
  set(kelos2_arm64_run_root ${kelos2_arm64_root})
endif()
find_program(KELOS2_QEMU_AARCH64 qemu-aarch64)
if(KELOS2_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELOS2_QEMU_AARCH64} -L ${kelos2_arm64_run_root})
endif()
