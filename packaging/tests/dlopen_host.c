// SPDX-License-Identifier: MIT
/* Loads each library named on the command line (FILE:SYMBOL) by the plain name a host passes
 * to dlopen, as a board image must allow, and binds the operation named with it. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* symbol = strchr(argv[i], ':');
    if (symbol == NULL) {
      printf("%s is not FILE:SYMBOL\n", argv[i]);
      return 2;
    }
    *symbol++ = '\0';
    void* library = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
      printf("cannot load %s: %s\n", argv[i], dlerror());
      return 1;
    }
    if (dlsym(library, symbol) == NULL) {
      printf("%s has no %s\n", argv[i], symbol);
      return 1;
    }
    printf("loaded %s, bound %s\n", argv[i], symbol);
  }
  return 0;
}
