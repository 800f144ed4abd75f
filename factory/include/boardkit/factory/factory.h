// SPDX-License-Identifier: MIT
/* Factory-test outputs of one board: its PWM channel, seven GPIO output lines and the
 * encoder and key input drivers. Every operation runs fixed shell command lines in order,
 * each to completion, and returns the raw system() status of the last one (-1 when the
 * shell could not be started); a failing line never stops the lines after it. Nothing is
 * locked: calls from several threads at once interleave their lines. */
#ifndef BOARDKIT_FACTORY_FACTORY_H
#define BOARDKIT_FACTORY_FACTORY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "c-pwm:init", exports the board's PWM channel, sets period 300000 ns, duty cycle
 * 120000 ns and normal polarity, and leaves the output disabled. */
int32_t pwmInit(void);
/* Print "c-pwm:lv<n> on" and set level n's period and duty cycle; levels 1 and 2 need a
 * channel exported before, levels 3 to 6 export it first. None of them enables the output. */
int32_t pwmLv1(void);
int32_t pwmLv2(void);
int32_t pwmLv3(void);
int32_t pwmLv4(void);
int32_t pwmLv5(void);
int32_t pwmLv6(void);
/* Prints "c-pwm:off" and disables the PWM output. */
int32_t pwmOff(void);
/* Enables the PWM output; prints nothing. */
int32_t pwmOn(void);
/* The progress lines above go through the buffered stdout stream and are not flushed. */

/* Exports the board's seven output lines (its profile's GPIO numbers, kitctl state lists
 * them) in turn, each made an output driven low; the result is that of driving line 7 low. */
int32_t gpioInit(void);
/* Unexports the seven lines in the same order; the result is that of line 7. */
int32_t gpioUnexport(void);
/* Drive output line n high (On) or low (Off). The line must have been exported by gpioInit,
 * else the result is nonzero. The unsigned 8-bit argument is ignored: any value will do. */
int32_t gpio1On(uint8_t ignored);
int32_t gpio2On(uint8_t ignored);
int32_t gpio3On(uint8_t ignored);
int32_t gpio4On(uint8_t ignored);
int32_t gpio5On(uint8_t ignored);
int32_t gpio6On(uint8_t ignored);
int32_t gpio7On(uint8_t ignored);
int32_t gpio1Off(uint8_t ignored);
int32_t gpio2Off(uint8_t ignored);
int32_t gpio3Off(uint8_t ignored);
int32_t gpio4Off(uint8_t ignored);
int32_t gpio5Off(uint8_t ignored);
int32_t gpio6Off(uint8_t ignored);
int32_t gpio7Off(uint8_t ignored);

/* Loads /etc/rotary_encoder_device.ko, /etc/rotary_encoder.ko and /etc/gpio_keys.ko with
 * insmod, in that order; the result is that of the last load. */
int32_t insModEncoder(void);
/* Unloads the three modules with rmmod in the reverse order; the result is that of the
 * device module's unload. */
int32_t rmModEncoder(void);

#ifdef __cplusplus
}
#endif

#endif /* BOARDKIT_FACTORY_FACTORY_H */
