// SPDX-License-Identifier: MIT
/* The smallest host: links the two libraries whose names clash with no other kit library, and
 * prints the CRC-16/GENIBUS check value and the MD5 digest of "abc". */
#include <boardkit/crc/framecheck.h>
#include <boardkit/digest/md5.h>

#include <stdio.h>
#include <stdlib.h>

int main(void) {
  CrcObj* crc = objCreate();
  if (crc == NULL) return 1;
  objINIT(crc);
  const char* check = "123456789";
  for (int i = 0; check[i] != '\0'; ++i) setBitData(crc, i, check[i]);
  setLength(crc, 9);
  figResult(crc);
  printf("crc %04x\n", getResult(crc));
  free(crc);

  md5_accumulator md5;
  unsigned char digest[16];
  zeth_MD5_Init(&md5);
  zeth_MD5_Update(&md5, "abc", 3);
  zeth_MD5_Final(digest, &md5);
  printf("md5 ");
  for (int i = 0; i < 16; ++i) printf("%02x", digest[i]);
  printf("\n");
  return 0;
}
