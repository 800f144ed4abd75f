// SPDX-License-Identifier: MIT
// A host linked directly against framecheck and tarnel that writes their exported variables
// itself. The program gets its own copies of _REFIN, _REFOUT and keyValue (copy relocations);
// the libraries must use those copies, or the host's writes would be lost on them.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <boardkit/crc/framecheck.h>
#include <boardkit/panel/input.h>

#include "host_expect.h"

int main(void) {
  static const uint8_t check_input[] = "123456789";
  CrcObj* obj = objCreate();
  objINIT(obj);
  setObjIn(obj, 0x0000);
  setObjPoly(obj, 0x8005);
  setObjXorOut(obj, 0x0000);
  // Without the reflections written here, the same parameters give CRC-16/UMTS (0xFEE8).
  _REFIN = 1;
  _REFOUT = 1;
  for (int32_t i = 0; i < 9; ++i) setBitData(obj, i, check_input[i]);
  setLength(obj, 9);
  figResult(obj);
  printf("CRC of \"123456789\" after the host set _REFIN and _REFOUT: 0x%04X\n", getResult(obj));
  expect(getResult(obj) == 0xBB3D, "framecheck sees the host's _REFIN and _REFOUT (CRC-16/ARC)");
  free(obj);

  setREFIN(0);
  expect(_REFIN == 0, "the host sees setREFIN's store");

  keyValue = 7;
  printf("psbGetValue after the host stored 7: %d\n", psbGetValue());
  expect(psbGetValue() == 7, "tarnel sees the host's keyValue");
  psbClearValue();
  expect(keyValue == 0, "the host sees psbClearValue's store");
  return failures == 0 ? 0 : 1;
}
