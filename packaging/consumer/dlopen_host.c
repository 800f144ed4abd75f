// SPDX-License-Identifier: MIT
/* A host that links none of the kit's libraries: it takes the headers alone (BoardKit::headers,
 * boardkit-headers.pc), loads libframecheck.so by its plain name (or the path given as its
 * argument) from a thread of its own, and prints the check value of CRC-16/GENIBUS, the
 * library's default. The thread is there for the armhf route under qemu-arm, where a C library
 * of another version than the loader's breaks at the first one. */
#include <boardkit/crc/framecheck.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static uint16_t crc;
static const char* failure;

static void* compute(void* name) {
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    failure = dlerror();
    return NULL;
  }
  CrcObj* (*create)(void) = (CrcObj * (*)(void)) dlsym(library, "objCreate");
  void (*init)(CrcObj*) = (void (*)(CrcObj*))dlsym(library, "objINIT");
  void (*set_byte)(CrcObj*, int32_t, int32_t) =
      (void (*)(CrcObj*, int32_t, int32_t))dlsym(library, "setBitData");
  void (*set_length)(CrcObj*, int32_t) = (void (*)(CrcObj*, int32_t))dlsym(library, "setLength");
  void (*figure)(CrcObj*) = (void (*)(CrcObj*))dlsym(library, "figResult");
  uint16_t (*result)(const CrcObj*) = (uint16_t(*)(const CrcObj*))dlsym(library, "getResult");
  if (!create || !init || !set_byte || !set_length || !figure || !result) {
    failure = "libframecheck.so lacks an operation";
    return NULL;
  }
  CrcObj* obj = create();
  init(obj);
  const char check[] = "123456789";
  for (int32_t i = 0; i < 9; ++i) set_byte(obj, i, check[i]);
  set_length(obj, 9);
  figure(obj);
  crc = result(obj);
  free(obj);
  return NULL;
}

int main(int argc, char** argv) {
  char* name = argc > 1 ? argv[1] : "libframecheck.so";
  pthread_t thread;
  if (pthread_create(&thread, NULL, compute, name) != 0 || pthread_join(thread, NULL) != 0) {
    puts("cannot run a thread");
    return 1;
  }
  if (failure != NULL) {
    printf("%s\n", failure);
    return 1;
  }
  printf("crc %04x\n", crc);
  return 0;
}
