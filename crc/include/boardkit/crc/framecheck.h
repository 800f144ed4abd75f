// SPDX-License-Identifier: MIT
/* framecheck: a parameterised CRC-16 object for frames of up to 80 bytes, computed bit by
 * bit. The host loads the frame one byte at a time, sets its length, computes, and reads the
 * checksum. Trace lines go to standard output while _OPEN_LOG is nonzero.
 *
 * No call takes a lock. Objects are independent, but the three switches below are shared by
 * every object and thread: callers serialise the use of one object and changes of a switch. */
#ifndef BOARDKIT_CRC_FRAMECHECK_H
#define BOARDKIT_CRC_FRAMECHECK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FRAMECHECK_BUFFER_SIZE 80

/* One CRC object. Only the low 16 bits of in, poly and xorout reach the checksum; their
 * upper bits are kept and show only in the upper half of ret. */
typedef struct CrcObj {
  uint32_t in;     /* initial register value */
  uint32_t poly;   /* polynomial, most significant bit first, x^16 term left out */
  uint32_t xorout; /* XORed into the register after the last byte */
  uint32_t ret;    /* last result; the checksum is its low 16 bits */
  int32_t length;  /* bytes of rxBuffer, from index 0, that figResult covers */
  uint8_t rxBuffer[FRAMECHECK_BUFFER_SIZE];
} CrcObj;

/* Library-wide switches, zero at load, nonzero means on; read at the moment of use, so the
 * host may also write them directly. */
extern int _OPEN_LOG; /* trace lines on standard output */
extern int _REFIN;    /* bit-reverse each frame byte before it enters the register */
extern int _REFOUT;   /* bit-reverse the 16-bit register before the final XOR */

/* Allocates one object with malloc (contents undefined until objINIT); null when allocation
 * fails. The caller releases it with free. */
CrcObj* objCreate(void);

/* Turn the trace lines on (_OPEN_LOG = 1) or off (_OPEN_LOG = 0). */
void openLog(void);
void closeLog(void);

/* Resets in 0xFFFF, poly 0x1021, xorout 0xFFFF, ret 0, length 0 and clears rxBuffer. */
void objINIT(CrcObj* obj);
/* Clears the 80 bytes of rxBuffer; no other field changes. */
void bufferINIT(CrcObj* obj);

/* Stores the low 8 bits of data at rxBuffer[index] for an index from 0 to 79; any other
 * index stores nothing (with the log on, an index above 79 prints a "too large" line, a
 * negative index prints no line beyond the entry line). */
void setBitData(CrcObj* obj, int32_t index, int32_t data);
/* Sets length; any value is accepted (see figResult). */
void setLength(CrcObj* obj, int32_t length);

/* Computes the CRC of the first length bytes of rxBuffer into ret; only ret changes. A
 * length below 0 counts as 0 and one above 80 as 80, so no byte outside rxBuffer is read. */
void figResult(CrcObj* obj);
/* The checksum: the low 16 bits of ret. */
uint16_t getResult(const CrcObj* obj);
/* The checksum with its two bytes swapped; ret is not changed. */
uint16_t excObjResult(const CrcObj* obj);

/* Set all 32 bits of in, poly or xorout. */
void setObjIn(CrcObj* obj, uint32_t value);
void setObjPoly(CrcObj* obj, uint32_t value);
void setObjXorOut(CrcObj* obj, uint32_t value);

/* Set _REFIN or _REFOUT, for every object. */
void setREFIN(int value);
void setREFOUT(int value);

/* byte with its bit order reversed (bit i to bit 7 - i). */
uint8_t refin(uint8_t byte);
/* value with its bit order reversed (bit i to bit 15 - i). */
uint16_t refout(uint16_t value);

#ifdef __cplusplus
}
#endif

#endif
