// SPDX-License-Identifier: MIT
// Writes the manifest of ROOT to OUTPUT with the armhf library LIBRARY, as a host would;
// guest_instructions.sh counts what it executes under qemu-arm.
// Usage: manifest_guest_run LIBRARY ROOT OUTPUT
#include <dlfcn.h>
#include <stdio.h>

typedef void (*ManifestFunction)(const char*, const char*);

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s LIBRARY ROOT OUTPUT\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  ManifestFunction generate = (ManifestFunction)dlsym(library, "generate_md5_for_directory");
  if (generate == NULL) {
    fprintf(stderr, "%s: no generate_md5_for_directory\n", argv[1]);
    return 1;
  }
  generate(argv[2], argv[3]);
  return 0;
}
