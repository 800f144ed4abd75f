# SPDX-License-Identifier: MIT
# Cross build for the boards: 32-bit ARM, hard-float EABI, Debian's cross toolchain. Used by
# the kit's own armhf presets and installed with its CMake package for host projects.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(KIT_ARMHF_SYSROOT /usr/arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_NM arm-linux-gnueabihf-nm)
set(CMAKE_READELF arm-linux-gnueabihf-readelf)

# A host project adds the folder it unpacked the kit's armhf packages into (or a whole board
# sysroot through CMAKE_SYSROOT) with -DCMAKE_FIND_ROOT_PATH=<folder>.
list(APPEND CMAKE_FIND_ROOT_PATH ${KIT_ARMHF_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs built here run on this machine through user-mode emulation.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${KIT_ARMHF_SYSROOT})
