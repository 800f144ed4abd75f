// SPDX-License-Identifier: MIT
// The board's module files: small ELF relocatable objects of this machine, each with the
// .modinfo section a kernel module carries, built for the running kernel, so that tools
// which read module files (kitctl doctor, modinfo) see kernel modules. Nothing in them runs.
#pragma once

#include <string>
#include <string_view>

namespace boardsim {

// The bytes of a module file named `name` whose vermagic starts with `release`.
std::string kernel_module_image(std::string_view name, std::string_view release);

}  // namespace boardsim
