// SPDX-License-Identifier: MIT
// The C hosts' one check: a line per expectation, and a count of the failed ones for the exit
// status.
#pragma once

#include <stdio.h>

static int failures;

static inline void expect(int holds, const char* what) {
  printf("%s: %s\n", holds ? "ok" : "FAILED", what);
  if (!holds) ++failures;
}
