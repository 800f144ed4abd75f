/* SPDX-License-Identifier: MIT */
/* The board's dimensions, stated once for both test boards: boardsim's model (C++) and the
 * emulated board's kernel module (C; an MIT header is fine in a GPL-2.0 module). Plain C,
 * macros only, so the kernel's build takes it as it is. */
#ifndef BOARDS_DIMENSIONS_H
#define BOARDS_DIMENSIONS_H

/* Channels of pwmchip0, numbered from 0. */
#define BOARD_PWM_CHANNELS 4
/* Lines of gpiochip0, numbered from 0. */
#define BOARD_GPIO_LINES 224

#endif
