// SPDX-License-Identifier: MIT
// A FUSE file system of boardsim's, made and mounted in one step.
#pragma once

#include <string>

struct fuse;
struct fuse_operations;

namespace boardsim {

// Makes a file system with `options` ("-o" text) and `ops` and mounts it on `mountpoint`.
// Returns it, or null with `error` naming `what` failed.
fuse* mount_fuse(const char* options, const fuse_operations& ops, void* private_data,
                 const std::string& mountpoint, const std::string& what, std::string& error);

}  // namespace boardsim
