// SPDX-License-Identifier: GPL-2.0
/*
 * Stands in for the board's driver module of this name: the factory test loads and unloads
 * it, so it needs only to load and unload as a real module does.
 */
#include <linux/module.h>

static int __init board_driver_init(void)
{
	return 0;
}

static void __exit board_driver_exit(void)
{
}

module_init(board_driver_init);
module_exit(board_driver_exit);
MODULE_DESCRIPTION("The board's gpio_keys driver module, loaded and unloaded by the factory test");
MODULE_LICENSE("GPL");
