// SPDX-License-Identifier: MIT
// Digests LENGTH bytes (of a 64 KiB buffer, at an odd address) with the MD5 of the armhf
// library LIBRARY and prints the digest; md5_guest_instructions.sh counts what it executes.
// Usage: md5_guest_count LIBRARY LENGTH
#include <boardkit/digest/md5.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

enum { kBufferSize = 64 * 1024 };

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s LIBRARY LENGTH\n", argv[0]);
    return 2;
  }
  const size_t length = strtoul(argv[2], NULL, 10);
  if (length > kBufferSize) {
    fprintf(stderr, "at most %d bytes\n", kBufferSize);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  int (*init)(md5_accumulator*) = (int (*)(md5_accumulator*))dlsym(library, "zeth_MD5_Init");
  int (*update)(md5_accumulator*, const void*, size_t) =
      (int (*)(md5_accumulator*, const void*, size_t))dlsym(library, "zeth_MD5_Update");
  int (*final)(unsigned char*, md5_accumulator*) =
      (int (*)(unsigned char*, md5_accumulator*))dlsym(library, "zeth_MD5_Final");
  if (init == NULL || update == NULL || final == NULL) {
    fprintf(stderr, "%s: no MD5 operations\n", argv[1]);
    return 1;
  }

  // The same bytes whatever the length, so that only the digest's work differs between runs.
  unsigned char* buffer = malloc(kBufferSize + 1);
  if (buffer == NULL) {
    return 1;
  }
  for (size_t i = 0; i <= kBufferSize; ++i) {
    buffer[i] = (unsigned char)(i * 131 + 7);
  }
  md5_accumulator acc;
  unsigned char digest[16];
  init(&acc);
  update(&acc, buffer + 1, length);
  final(digest, &acc);
  for (int i = 0; i < 16; ++i) {
    printf("%02x", digest[i]);
  }
  printf("\n");
  free(buffer);
  return 0;
}
