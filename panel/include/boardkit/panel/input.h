// SPDX-License-Identifier: MIT
/* tarnel input: two reader threads turn encoder steps ("/dev/input/event1") and key
 * releases ("/dev/input/event2") into key values and keep the latest one in the key slot,
 * which the host polls and empties.
 *
 * Concurrency: every call below may run in any host thread at the same time as the readers
 * and as each other. The four variables are 32-bit words whose loads and stores are
 * indivisible; no call takes a lock. The slot holds one value, the latest store wins: a
 * value stored between psbGetValue and psbClearValue is erased unseen. keyexFlag belongs to
 * the key reader; a host that calls retKeyex while that reader runs shares the flag with it. */
#ifndef BOARDKIT_PANEL_INPUT_H
#define BOARDKIT_PANEL_INPUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result of psbInit/psbexInit when that device's reader already runs or another thread is
 * starting it: nothing was opened, started or stored. */
enum { PSB_READER_RUNNING = -2 };

/* The key slot: the latest nonzero key value, 0 when empty. 0 at load. */
extern int32_t keyValue;
/* Flag of the key lookup: 1 after a release of keys 104 to 107, 0 after a press of one. */
extern int32_t keyexFlag;
/* Descriptor each reader reads from, loaded afresh at every turn; -1 after a failed open. */
extern int32_t keypaddev_fd;
extern int32_t keypaddev_fdex;

/* Opens the encoder device read-only into keypaddev_fd and starts its reader for the life
 * of the process. 0 when it runs; -1 when the open failed (keypaddev_fd = -1, no reader);
 * the thread library's error number when no thread could be started (the descriptor stays
 * open and stored); PSB_READER_RUNNING when the reader already runs. */
int32_t psbInit(void);
/* The same for the key device, keypaddev_fdex and the key reader. */
int32_t psbexInit(void);

/* The key slot's current value (0: none waiting); the slot is left as it is. */
int32_t psbGetValue(void);
/* Empties the key slot. */
void psbClearValue(void);

/* Key value of an encoder event: 1 for code 0 value 1, 2 for code 0 value -1, else 0. */
int32_t retKey(int32_t code, int32_t value);
/* Key value of a key event (3, 5, 7, 9 or 11 for a release, else 0); may change keyexFlag. */
int32_t retKeyex(int32_t code, int32_t value);

/* The reader routines psbInit/psbexInit start: read one event record at a time from the
 * current descriptor, store each nonzero key value, pause 1 ms. They never return; the
 * argument is ignored. */
void* psbHandler(void* arg);
void* psbexHandler(void* arg);

#ifdef __cplusplus
}
#endif

#endif
