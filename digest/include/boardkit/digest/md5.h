// SPDX-License-Identifier: MIT
/* MD5 message digest (RFC 1321) over a running state the caller owns. */
#ifndef BOARDKIT_DIGEST_MD5_H
#define BOARDKIT_DIGEST_MD5_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Running state of one digest; plain data, placed wherever the caller likes. */
typedef struct md5_accumulator {
  uint32_t chain_a;
  uint32_t chain_b;
  uint32_t chain_c;
  uint32_t chain_d;
  uint32_t bit_count_low; /* low and high words of the 64-bit count of absorbed bits */
  uint32_t bit_count_high;
  uint8_t pending_block[64]; /* absorbed bytes not yet transformed (starts on a 4-byte boundary) */
  uint32_t pending_len;      /* 0..63 between calls */
} md5_accumulator;

/* Starts a digest: clears the record and sets the RFC 1321 chaining values. Returns 1. */
int zeth_MD5_Init(md5_accumulator* acc);

/* Absorbs len bytes at data (data may be null when len is 0). Returns 1. */
int zeth_MD5_Update(md5_accumulator* acc, const void* data, size_t len);

/* Pads, writes the 16-byte digest to digest and empties the buffer. Returns 1.
   The accumulator must be started again before it serves another message. */
int zeth_MD5_Final(unsigned char* digest, md5_accumulator* acc);

/* Runs the compression function over block_count consecutive 64-byte blocks at any address;
   updates only the chaining words. */
void md5_block_data_order(md5_accumulator* acc, const void* blocks, size_t block_count);

#ifdef __cplusplus
}
#endif

#endif
