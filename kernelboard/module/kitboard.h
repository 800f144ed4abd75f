/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The Tarnel/Vosken board as one kernel module: its GPIO lines, PWM channels, display
 * backlight and input devices, and a debugfs control through which tests feed input and
 * read what reached the "hardware".
 */
#ifndef KITBOARD_H
#define KITBOARD_H

#include <linux/device.h>
#include <linux/seq_file.h>

#include "boards/dimensions.h"

#define KITBOARD_LCDBL_MAX 255

int kitboard_gpio_add(struct device *parent);
void kitboard_gpio_remove(void);
void kitboard_gpio_show(struct seq_file *out);

int kitboard_pwm_add(struct device *parent);
void kitboard_pwm_remove(void);
void kitboard_pwm_show(struct seq_file *out);

int kitboard_disp_add(void);
void kitboard_disp_remove(void);
void kitboard_disp_reset(void);
void kitboard_disp_show(struct seq_file *out);

int kitboard_input_add(struct device *parent);
void kitboard_input_remove(void);
int kitboard_input_inject(unsigned int device, unsigned int type, unsigned int code, int value);

struct dentry;
int kitboard_changes_add(struct dentry *control);
void kitboard_changes_remove(void);
__printf(2, 3) void kitboard_change(const char *kind, const char *fields, ...);
const char *kitboard_escape(char *out, size_t size, const char *value, size_t length);

#endif
