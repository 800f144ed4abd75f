// SPDX-License-Identifier: GPL-2.0
/*
 * The board's devices and the test control in /sys/kernel/debug/kitboard:
 *   input  write "DEVICE TYPE CODE VALUE" to report one input event (DEVICE 1 or 2)
 *   state  read the hardware state: PWM state applied per channel, output lines, backlight
 *   reset  write anything to return the board to its state after loading (every GPIO line
 *          and PWM channel unexported, all state cleared)
 *   changes, changes-follow
 *          read the board's change stream (kitboard_changes.c)
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "kitboard.h"

static struct platform_device *board;
static struct dentry *control_dir;
static DEFINE_MUTEX(reset_lock);

static int add_controllers(void)
{
	int ret = kitboard_gpio_add(&board->dev);

	if (ret)
		return ret;
	ret = kitboard_pwm_add(&board->dev);
	if (ret)
		kitboard_gpio_remove();
	return ret;
}

static void remove_controllers(void)
{
	kitboard_pwm_remove();
	kitboard_gpio_remove();
}

static ssize_t input_write(struct file *file, const char __user *ubuf, size_t count, loff_t *pos)
{
	char text[64];
	unsigned int device, type, code;
	int value, ret;

	if (count >= sizeof(text))
		return -EINVAL;
	if (copy_from_user(text, ubuf, count))
		return -EFAULT;
	text[count] = '\0';
	if (sscanf(text, "%u %u %u %d", &device, &type, &code, &value) != 4)
		return -EINVAL;
	ret = kitboard_input_inject(device, type, code, value);
	return ret ? ret : count;
}

static int state_show(struct seq_file *out, void *unused)
{
	kitboard_pwm_show(out);
	kitboard_gpio_show(out);
	kitboard_disp_show(out);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(state);

static ssize_t reset_write(struct file *file, const char __user *ubuf, size_t count, loff_t *pos)
{
	int ret;

	mutex_lock(&reset_lock);
	remove_controllers();
	kitboard_disp_reset();
	ret = add_controllers();
	mutex_unlock(&reset_lock);
	if (!ret)
		kitboard_change("reset", NULL);
	return ret ? ret : count;
}

static const struct file_operations input_fops = {
	.owner = THIS_MODULE,
	.write = input_write,
};

static const struct file_operations reset_fops = {
	.owner = THIS_MODULE,
	.write = reset_write,
};

static int __init kitboard_init(void)
{
	int ret;

	/* The stream first: it sees every change of the devices from their start. */
	control_dir = debugfs_create_dir("kitboard", NULL);
	ret = kitboard_changes_add(control_dir);
	if (ret)
		goto remove_control;
	board = platform_device_register_simple("kitboard", -1, NULL, 0);
	if (IS_ERR(board)) {
		ret = PTR_ERR(board);
		goto remove_changes;
	}
	ret = add_controllers();
	if (ret)
		goto unregister_board;
	ret = kitboard_disp_add();
	if (ret)
		goto remove_controllers;
	ret = kitboard_input_add(&board->dev);
	if (ret)
		goto remove_disp;
	debugfs_create_file("input", 0200, control_dir, NULL, &input_fops);
	debugfs_create_file("state", 0400, control_dir, NULL, &state_fops);
	debugfs_create_file("reset", 0200, control_dir, NULL, &reset_fops);
	return 0;

remove_disp:
	kitboard_disp_remove();
remove_controllers:
	remove_controllers();
unregister_board:
	platform_device_unregister(board);
remove_changes:
	kitboard_changes_remove();
remove_control:
	debugfs_remove_recursive(control_dir);
	return ret;
}

static void __exit kitboard_exit(void)
{
	debugfs_remove_recursive(control_dir);
	kitboard_input_remove();
	kitboard_disp_remove();
	remove_controllers();
	platform_device_unregister(board);
	kitboard_changes_remove();
}

module_init(kitboard_init);
module_exit(kitboard_exit);
MODULE_DESCRIPTION("The Tarnel/Vosken board's devices, for tests on an emulated ARM board");
MODULE_LICENSE("GPL");
