// SPDX-License-Identifier: MIT
/* Loads each kit library by the plain name a host passes to dlopen, as a board image must
 * allow, binds one operation of each and calls psbGetValue (0: no key waiting). */
#include <dlfcn.h>
#include <stdio.h>

static const struct {
  const char* file;
  const char* symbol;
} kLibraries[] = {
    {"libtarnel.so", "psbGetValue"},       {"libtarnel_factory.so", "gpioInit"},
    {"libvosken_factory.so", "gpioInit"},  {"libframecheck.so", "objCreate"},
    {"libtreedigest.so", "zeth_MD5_Init"},
};

int main(void) {
  for (unsigned i = 0; i < sizeof kLibraries / sizeof kLibraries[0]; ++i) {
    void* library = dlopen(kLibraries[i].file, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
      printf("cannot load %s: %s\n", kLibraries[i].file, dlerror());
      return 1;
    }
    void* operation = dlsym(library, kLibraries[i].symbol);
    if (operation == NULL) {
      printf("%s has no %s\n", kLibraries[i].file, kLibraries[i].symbol);
      return 1;
    }
    if (i == 0) printf("psbGetValue: %d\n", ((int (*)(void))operation)());
    printf("loaded %s\n", kLibraries[i].file);
  }
  return 0;
}
