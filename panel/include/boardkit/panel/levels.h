// SPDX-License-Identifier: MIT
/* tarnel levels: the display backlight through the display driver and the PWM output on
 * channel 1 of pwmchip0, each a fixed sequence of shell command steps.
 *
 * Each operation runs its steps in order, each to completion, even after a failed one, and
 * returns the raw status the system() call gave for the last step (-1: no shell could be
 * started). They keep no state: any thread may call any of them at any time; calls made at
 * the same moment interleave their steps, and the channel may then end with the period of
 * one level and the duty cycle of another. */
#ifndef BOARDKIT_PANEL_LEVELS_H
#define BOARDKIT_PANEL_LEVELS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Backlight level n writes 210 - 35 n to the panel's backlight (Lv0 brightest: 210; Lv6: 0). */
int32_t backlightLv0(void);
int32_t backlightLv1(void);
int32_t backlightLv2(void);
int32_t backlightLv3(void);
int32_t backlightLv4(void);
int32_t backlightLv5(void);
int32_t backlightLv6(void);

/* Exports the channel, sets 600000 ns period, 300000 ns duty cycle, normal polarity, and
 * leaves the output disabled. A second call fails its export step but still sets the rest. */
int32_t pwmInit(void);
/* Levels set the period, then the duty cycle (ns); the enable state is left as it is.
 * Lv1 and Lv2 do not export the channel and fail on one that is not exported. */
int32_t pwmLv1(void); /* 500000 / 200000 */
int32_t pwmLv2(void); /* 500000 / 300000 */
/* Lv3 to Lv6 export the channel first (a step that fails when it is already exported). */
int32_t pwmLv3(void); /* 600000 / 200000 */
int32_t pwmLv4(void); /* 600000 / 300000 */
int32_t pwmLv5(void); /* 600000 / 400000 */
int32_t pwmLv6(void); /* 700000 / 400000 */

/* Disables / enables the output of an exported channel. */
int32_t pwmOff(void);
int32_t pwmOn(void);

#ifdef __cplusplus
}
#endif

#endif
