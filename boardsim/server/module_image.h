// SPDX-License-Identifier: MIT
// The board's module files: small ELF relocatable objects of the board's machine, each with
// the .modinfo section a kernel module carries, built for the running kernel, so that tools
// which read module files (kitctl doctor, modinfo) see kernel modules. Nothing in them runs.
#pragma once

#include <string>
#include <string_view>

namespace boardsim {

// The bytes of a module file named `name` whose vermagic starts with `release`. A board of
// 16-byte input records is the kit's 32-bit ARM board (its programs run under qemu-arm): its
// modules are ARM ELF32 objects; a board of 24-byte records is this 64-bit machine.
std::string kernel_module_image(std::string_view name, std::string_view release,
                                std::size_t record_size);

}  // namespace boardsim
