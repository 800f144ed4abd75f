// SPDX-License-Identifier: MIT
// CrcObj crosses the library boundary: the host and the library must agree on its layout in
// every build, the 32-bit board included.
#include <boardkit/crc/framecheck.h>

#include <cstddef>

static_assert(sizeof(CrcObj) == 100);
static_assert(alignof(CrcObj) == 4);
static_assert(offsetof(CrcObj, in) == 0);
static_assert(offsetof(CrcObj, poly) == 4);
static_assert(offsetof(CrcObj, xorout) == 8);
static_assert(offsetof(CrcObj, ret) == 12);
static_assert(offsetof(CrcObj, length) == 16);
static_assert(offsetof(CrcObj, rxBuffer) == 20);
static_assert(sizeof(CrcObj::rxBuffer) == 80);
