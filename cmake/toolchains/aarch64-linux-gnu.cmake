# Cross build for 64-bit Arm Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) and its sysroot (libc6-dev-arm64-cross). Tests and
# the discovery of test cases run under user-mode emulation (qemu-user).
#
#   cmake -B build/aarch64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#   qemu-aarch64 -L /usr/aarch64-linux-gnu build/aarch64/vesk_tables
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VESK_TARGET_TRIPLE aarch64-linux-gnu)
set(VESK_TARGET_SYSROOT /usr/${VESK_TARGET_TRIPLE} CACHE PATH "Libraries of the target, for the emulator")

set(CMAKE_C_COMPILER ${VESK_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VESK_TARGET_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH ${VESK_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VESK_QEMU_AARCH64 qemu-aarch64)
if(VESK_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VESK_QEMU_AARCH64} -L ${VESK_TARGET_SYSROOT})
endif()
