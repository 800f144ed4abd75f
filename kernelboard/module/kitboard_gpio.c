// SPDX-License-Identifier: GPL-2.0
/* The board's GPIO controller: its lines from number 0, each an input until set otherwise. */
#include <linux/bitmap.h>
#include <linux/gpio/driver.h>
#include <linux/spinlock.h>
#include <linux/version.h>

#include "kitboard.h"

static DEFINE_SPINLOCK(gpio_lock);
static DECLARE_BITMAP(is_output, BOARD_GPIO_LINES);
static DECLARE_BITMAP(level, BOARD_GPIO_LINES);
static DECLARE_BITMAP(requested, BOARD_GPIO_LINES); /* exported, or taken by a driver */
static struct gpio_chip chip;
static bool chip_added;

/* The line's whole state, after each change, to the change stream. */
static void line_changed(unsigned int offset)
{
	kitboard_change("gpio", " line=%u exported=%d direction=%s value=%d", offset,
			test_bit(offset, requested) ? 1 : 0,
			test_bit(offset, is_output) ? "out" : "in",
			test_bit(offset, level) ? 1 : 0);
}

static int line_request(struct gpio_chip *gc, unsigned int offset)
{
	set_bit(offset, requested);
	line_changed(offset);
	return 0;
}

static void line_free(struct gpio_chip *gc, unsigned int offset)
{
	clear_bit(offset, requested);
	line_changed(offset);
}

static int line_get_direction(struct gpio_chip *gc, unsigned int offset)
{
	return test_bit(offset, is_output) ? GPIO_LINE_DIRECTION_OUT : GPIO_LINE_DIRECTION_IN;
}

static int line_direction_input(struct gpio_chip *gc, unsigned int offset)
{
	spin_lock(&gpio_lock);
	clear_bit(offset, is_output);
	spin_unlock(&gpio_lock);
	line_changed(offset);
	return 0;
}

static int line_direction_output(struct gpio_chip *gc, unsigned int offset, int value)
{
	spin_lock(&gpio_lock);
	set_bit(offset, is_output);
	assign_bit(offset, level, value);
	spin_unlock(&gpio_lock);
	line_changed(offset);
	return 0;
}

static int line_get(struct gpio_chip *gc, unsigned int offset)
{
	return test_bit(offset, level);
}

static void line_assign(unsigned int offset, int value)
{
	bool changed;

	spin_lock(&gpio_lock);
	changed = test_bit(offset, level) != !!value;
	assign_bit(offset, level, value);
	spin_unlock(&gpio_lock);
	if (changed)
		line_changed(offset);
}

/* Since 6.17 a chip's set callback returns a status; before, it returned nothing. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 17, 0)
static int line_set(struct gpio_chip *gc, unsigned int offset, int value)
{
	line_assign(offset, value);
	return 0;
}
#else
static void line_set(struct gpio_chip *gc, unsigned int offset, int value)
{
	line_assign(offset, value);
}
#endif

int kitboard_gpio_add(struct device *parent)
{
	int ret;

	bitmap_zero(is_output, BOARD_GPIO_LINES);
	bitmap_zero(level, BOARD_GPIO_LINES);
	bitmap_zero(requested, BOARD_GPIO_LINES);
	chip = (struct gpio_chip){
		.label = "pio",
		.parent = parent,
		.owner = THIS_MODULE,
		.base = 0,
		.ngpio = BOARD_GPIO_LINES,
		.request = line_request,
		.free = line_free,
		.get_direction = line_get_direction,
		.direction_input = line_direction_input,
		.direction_output = line_direction_output,
		.get = line_get,
		.set = line_set,
	};
	ret = gpiochip_add_data(&chip, NULL);
	chip_added = ret == 0;
	return ret;
}

/* Removing the chip also unexports every line exported through sysfs. */
void kitboard_gpio_remove(void)
{
	if (chip_added)
		gpiochip_remove(&chip);
	// Makes a second removal harmless, for example on unload after a reset whose PWM setup failed.
	chip_added = false;
}

/* One line per output line: "gpio N out LEVEL". */
void kitboard_gpio_show(struct seq_file *out)
{
	unsigned int line;

	for_each_set_bit(line, is_output, BOARD_GPIO_LINES)
		seq_printf(out, "gpio %u out %d\n", line, test_bit(line, level) ? 1 : 0);
}
