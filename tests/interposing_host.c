// SPDX-License-Identifier: MIT
// A host that defines functions named like the libraries' own (refin, refout,
// init_md5_result_list, pwmInit, retKey, retKeyex), each one wrong on purpose, and checks that
// the libraries still compute right: framecheck linked directly, treedigest, tarnel and
// tarnel_factory loaded with dlopen. The program exports its functions (-rdynamic), so any
// call a library makes to one of these names through the dynamic linker lands here.
// Usage: interposing_host TREEDIGEST TARNEL TARNEL_FACTORY
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boardkit/crc/framecheck.h>
#include <boardkit/digest/manifest.h>

#include "host_expect.h"

static int host_calls;

uint8_t refin(uint8_t byte) {
  ++host_calls;
  return byte;
}

uint16_t refout(uint16_t value) {
  ++host_calls;
  return value;
}

// A list that claims to be full: a run using this would list no file at all.
void init_md5_result_list(md5_result_list* list) {
  ++host_calls;
  list->count = 256;
}

int32_t pwmInit(void) {
  ++host_calls;
  return -7;
}

int32_t retKey(int32_t code, int32_t value) {
  (void)code;
  (void)value;
  ++host_calls;
  return 12;
}

int32_t retKeyex(int32_t code, int32_t value) { return retKey(code, value); }

static void* open_library(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    exit(1);
  }
  return library;
}

static void check_crc_arc(void) {
  static const uint8_t check_input[] = "123456789";
  CrcObj* obj = objCreate();
  objINIT(obj);
  setObjIn(obj, 0x0000);
  setObjPoly(obj, 0x8005);
  setObjXorOut(obj, 0x0000);
  setREFIN(1);
  setREFOUT(1);
  for (int32_t i = 0; i < 9; ++i) setBitData(obj, i, check_input[i]);
  setLength(obj, 9);
  figResult(obj);
  printf("CRC-16/ARC of \"123456789\": 0x%04X\n", getResult(obj));
  expect(getResult(obj) == 0xBB3D, "framecheck computes CRC-16/ARC with its own reflections");
  free(obj);
}

static void check_manifest(void* treedigest) {
  void (*generate)(const char*, const char*) =
      (void (*)(const char*, const char*))dlsym(treedigest, "generate_md5_for_directory");
  char work[] = "/tmp/interposing-host-XXXXXX";
  if (generate == NULL || mkdtemp(work) == NULL) {
    expect(0, "generate_md5_for_directory found and a work directory made");
    return;
  }
  char tree[64], file[80], manifest[80], command[96];
  snprintf(tree, sizeof tree, "%s/tree", work);
  snprintf(file, sizeof file, "%s/a", tree);
  snprintf(manifest, sizeof manifest, "%s/out.md5", work);
  FILE* f = NULL;
  if (mkdir(tree, 0755) == 0) f = fopen(file, "w");
  if (f != NULL) {
    fputs("abc", f);
    fclose(f);
  }
  generate(tree, manifest);
  char line[256] = "";
  f = fopen(manifest, "r");
  if (f != NULL) {
    if (fgets(line, sizeof line, f) == NULL) line[0] = '\0';
    fclose(f);
  }
  printf("manifest: %s", line[0] != '\0' ? line : "(empty)\n");
  expect(strcmp(line, "900150983cd24fb0d6963f7d28e17f72  tree/a\n") == 0,
         "treedigest lists the file with its own result list");
  snprintf(command, sizeof command, "rm -rf %s", work);
  if (system(command) != 0) fprintf(stderr, "could not remove %s\n", work);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s TREEDIGEST TARNEL TARNEL_FACTORY\n", argv[0]);
    return 2;
  }
  void* treedigest = open_library(argv[1]);
  // The two board libraries share their operation names; loaded together and globally, each
  // must still reach its own.
  open_library(argv[2]);
  open_library(argv[3]);

  check_crc_arc();
  check_manifest(treedigest);
  printf("calls that reached the host's functions: %d\n", host_calls);
  expect(host_calls == 0, "no library called a function of the host's");
  return failures == 0 ? 0 : 1;
}
