// SPDX-License-Identifier: MIT
#define FUSE_USE_VERSION 35
#include "boardsim/server/fuse_mount.h"

#include <fuse.h>

namespace boardsim {

// Gives the caller either a mounted file system or null with the error set. One that was made but
// could not be mounted is destroyed here, so after null the caller has nothing to clean up.
fuse* mount_fuse(const char* options, const fuse_operations& ops, void* private_data,
                 const std::string& mountpoint, const std::string& what, std::string& error) {
  const char* argv[] = {"boardsim", "-o", options, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
  fuse* made = fuse_new(&args, &ops, sizeof ops, private_data);
  fuse_opt_free_args(&args);
  if (made == nullptr) {
    error = "cannot set up " + what;
    return nullptr;
  }
  if (fuse_mount(made, mountpoint.c_str()) != 0) {
    fuse_destroy(made);
    error = "cannot mount " + what + " on " + mountpoint;
    return nullptr;
  }
  return made;
}

}  // namespace boardsim
