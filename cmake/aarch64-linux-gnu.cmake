# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# suite's programs run under qemu-user (qemu-aarch64) with the cross
# toolchain's libraries:
#
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake \
#     -DKELOS2_PLATFORM=OFF -DKELOS2_PNG=OFF -DKELOS2_TOOLS=OFF -DKELOS2_EXAMPLES=OFF -DKELOS2_BENCH=OFF \
#     -DKELOS2_HOST_TOOLS=build/bin
#   cmake --build build-arm64 && (cd build-arm64 && ctest)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(kelos2_arm64_root /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${kelos2_arm64_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KELOS2_QEMU_AARCH64 qemu-aarch64)
if(KELOS2_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELOS2_QEMU_AARCH64} -L ${kelos2_arm64_root})
endif()
