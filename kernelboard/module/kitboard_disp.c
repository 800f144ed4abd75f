// SPDX-License-Identifier: GPL-2.0
/* The display driver's backlight: /sys/class/disp/disp/attr/lcdbl, a decimal 0..255. */
#include <linux/device.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/version.h>

#include "kitboard.h"

// Holds one backlight level in an atomic and exposes it through sysfs. A write is parsed, logged
// to the change stream even when refused, and only then swapped in. Reads, the reset and the state
// dump share that atomic, so no lock is taken.
static struct class *disp_class;
static struct device *disp_device;
static atomic_t backlight = ATOMIC_INIT(0);

static ssize_t lcdbl_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%d\n", atomic_read(&backlight));
}

// Accepts one trailing newline, so "128\n" gives 128. A number above the maximum is -EINVAL;
// -ERANGE means it overflowed the integer type.
static int lcdbl_parse(const char *buf, unsigned int *value)
{
	int ret = kstrtouint(buf, 10, value);

	if (ret)
		return ret;
	return *value > KITBOARD_LCDBL_MAX ? -EINVAL : 0;
}

/* Every write, accepted or refused, and the level it set go to the change stream. */
static ssize_t lcdbl_store(struct device *dev, struct device_attribute *attr, const char *buf,
			   size_t count)
{
	char shown[4 * 64 + 1];
	unsigned int value;
	int ret = lcdbl_parse(buf, &value);
	const char *result = "0";

	if (ret == -ERANGE)
		result = "ERANGE";
	else if (ret)
		result = "EINVAL";
	// Logs the text as written: "abc\n" appears as value=abc\x0a result=EINVAL.
	kitboard_change("sysfs-write", " path=/sys/class/disp/disp/attr/lcdbl value=%s result=%s",
			kitboard_escape(shown, sizeof(shown), buf, min_t(size_t, count, 64)),
			result);
	if (ret)
		return ret;
	// The exchange returns the old level, so writing 80 over 80 logs no backlight line.
	if (atomic_xchg(&backlight, value) != value)
		kitboard_change("backlight", " level=%u", value);
	return count;
}

static DEVICE_ATTR_RW(lcdbl);

static struct attribute *disp_attrs[] = { &dev_attr_lcdbl.attr, NULL };
// The group's name becomes the "attr" directory in the path.
static const struct attribute_group disp_attr_group = { .name = "attr", .attrs = disp_attrs };
static const struct attribute_group *disp_groups[] = { &disp_attr_group, NULL };

int kitboard_disp_add(void)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
	disp_class = class_create("disp");
#else
	disp_class = class_create(THIS_MODULE, "disp");
#endif
	if (IS_ERR(disp_class))
		return PTR_ERR(disp_class);
	disp_device = device_create_with_groups(disp_class, NULL, 0, NULL, disp_groups, "disp");
	if (IS_ERR(disp_device)) {
		class_destroy(disp_class);
		return PTR_ERR(disp_device);
	}
	return 0;
}

void kitboard_disp_remove(void)
{
	// Finds the device by the number 0 it was created with.
	device_destroy(disp_class, 0);
	class_destroy(disp_class);
}

// Logs no backlight line itself.
void kitboard_disp_reset(void)
{
	atomic_set(&backlight, 0);
}

void kitboard_disp_show(struct seq_file *out)
{
	seq_printf(out, "lcdbl %d\n", atomic_read(&backlight));
}
