// SPDX-License-Identifier: MIT
// Digests LENGTH bytes (of a 64 KiB buffer, at an odd address) with the MD5 operations
// PREFIXInit, PREFIXUpdate and PREFIXFinal of the armhf library LIBRARY (zeth_MD5_ for the kit's,
// MD5_ for OpenSSL's libcrypto) and prints the digest; guest_instructions.sh counts what it
// executes under qemu-arm.
// Usage: md5_guest_run LIBRARY PREFIX LENGTH
#include <boardkit/digest/md5.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

enum { kBufferSize = 64 * 1024 };

typedef int (*InitFunction)(void*);
typedef int (*UpdateFunction)(void*, const void*, size_t);
typedef int (*FinalFunction)(unsigned char*, void*);

// The library's operation PREFIX + NAME, or NULL.
static void* operation(void* library, const char* prefix, const char* name) {
  char symbol[64];
  if (snprintf(symbol, sizeof symbol, "%s%s", prefix, name) >= (int)sizeof symbol) {
    return NULL;
  }
  return dlsym(library, symbol);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s LIBRARY PREFIX LENGTH\n", argv[0]);
    return 2;
  }
  const size_t length = strtoul(argv[3], NULL, 10);
  if (length > kBufferSize) {
    fprintf(stderr, "at most %d bytes\n", kBufferSize);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  InitFunction init = (InitFunction)operation(library, argv[2], "Init");
  UpdateFunction update = (UpdateFunction)operation(library, argv[2], "Update");
  FinalFunction final = (FinalFunction)operation(library, argv[2], "Final");
  if (init == NULL || update == NULL || final == NULL) {
    fprintf(stderr, "%s: no MD5 operations %sInit, %sUpdate, %sFinal\n", argv[1], argv[2], argv[2],
            argv[2]);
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
  // Room for either library's running state: OpenSSL's MD5_CTX has the kit's layout.
  union {
    md5_accumulator kit;
    unsigned char any[128];
  } state;
  unsigned char digest[16];
  init(&state);
  update(&state, buffer + 1, length);
  final(digest, &state);
  for (int i = 0; i < 16; ++i) {
    printf("%02x", digest[i]);
  }
  printf("\n");
  free(buffer);
  return 0;
}
