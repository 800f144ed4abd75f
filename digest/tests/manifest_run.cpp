// SPDX-License-Identifier: MIT
// One manifest run as a program of its own, so that a tracer can watch its system calls.
#include <boardkit/digest/manifest.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  generate_md5_for_directory(argv[1], argv[2]);
  return 0;
}
