// SPDX-License-Identifier: GPL-2.0
/*
 * The board's input devices, registered in this order so they become event1 and event2
 * after the power button: the rotary encoder (relative X axis) and the push keys.
 */
#include <linux/input.h>

#include "kitboard.h"

static const unsigned int board_keys[] = { KEY_UP, KEY_PAGEUP, KEY_LEFT, KEY_RIGHT, KEY_END };

static struct input_dev *encoder;
static struct input_dev *keys;

static struct input_dev *register_device(struct device *parent, const char *name,
					 void (*set_capabilities)(struct input_dev *))
{
	struct input_dev *dev = input_allocate_device();

	if (!dev)
		return ERR_PTR(-ENOMEM);
	dev->name = name;
	dev->id.bustype = BUS_HOST;
	dev->dev.parent = parent;
	set_capabilities(dev);
	if (input_register_device(dev)) {
		input_free_device(dev);
		return ERR_PTR(-ENODEV);
	}
	return dev;
}

static void encoder_capabilities(struct input_dev *dev)
{
	input_set_capability(dev, EV_REL, REL_X);
}

static void key_capabilities(struct input_dev *dev)
{
	unsigned int i;

	for (i = 0; i < ARRAY_SIZE(board_keys); i++)
		input_set_capability(dev, EV_KEY, board_keys[i]);
}

int kitboard_input_add(struct device *parent)
{
	encoder = register_device(parent, "kitboard rotary encoder", encoder_capabilities);
	if (IS_ERR(encoder))
		return PTR_ERR(encoder);
	keys = register_device(parent, "kitboard keys", key_capabilities);
	if (IS_ERR(keys)) {
		input_unregister_device(encoder);
		return PTR_ERR(keys);
	}
	return 0;
}

void kitboard_input_remove(void)
{
	input_unregister_device(keys);
	input_unregister_device(encoder);
}

/*
 * Reports one event on device 1 (encoder) or 2 (keys) as its driver would: followed by a
 * SYN_REPORT, and subject to the input core's filtering (a release of a key that is not
 * down, or a zero step, reaches no reader).
 */
int kitboard_input_inject(unsigned int device, unsigned int type, unsigned int code, int value)
{
	struct input_dev *dev = device == 1 ? encoder : device == 2 ? keys : NULL;

	if (!dev || type > EV_MAX)
		return -EINVAL;
	kitboard_change("input-write", " device=event%u type=%u code=%u value=%d result=0", device,
			type, code, value);
	input_event(dev, type, code, value);
	if (type != EV_SYN) {
		kitboard_change("input-write", " device=event%u type=0 code=0 value=0 result=0",
				device);
		input_sync(dev);
	}
	return 0;
}
