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

# Test programs built here run on this machine through user-mode emulation, with the cross
# toolchain's loader. That loader looks in /lib/arm-linux-gnueabihf before its own folder, where
# Debian's libc6:armhf, once installed, puts a C library of another version than the loader's;
# the pair breaks at the first thread. LD_LIBRARY_PATH is searched before both, so it names the
# loader's own C library first. It replaces the caller's LD_LIBRARY_PATH in the emulated
# program: a test that needs one of its own runs qemu-arm itself with
# -E LD_LIBRARY_PATH=${KIT_ARMHF_SYSROOT}/lib:<its folders>.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${KIT_ARMHF_SYSROOT} -E LD_LIBRARY_PATH=${KIT_ARMHF_SYSROOT}/lib)
