// SPDX-License-Identifier: GPL-2.0
/* The board's PWM controller: four channels; the state last applied to each is kept. */
#include <linux/mutex.h>
#include <linux/pwm.h>

#include "kitboard.h"

static DEFINE_MUTEX(pwm_lock);
static struct pwm_state applied[KITBOARD_PWM_CHANNELS];
static struct pwm_chip chip;
static bool chip_added;

static int channel_apply(struct pwm_chip *pc, struct pwm_device *pwm, const struct pwm_state *state)
{
	mutex_lock(&pwm_lock);
	applied[pwm->hwpwm] = *state;
	mutex_unlock(&pwm_lock);
	return 0;
}

static const struct pwm_ops channel_ops = {
	.apply = channel_apply,
	.owner = THIS_MODULE,
};

int kitboard_pwm_add(struct device *parent)
{
	int ret;

	memset(applied, 0, sizeof(applied));
	chip = (struct pwm_chip){
		.dev = parent,
		.ops = &channel_ops,
		.npwm = KITBOARD_PWM_CHANNELS,
	};
	ret = pwmchip_add(&chip);
	chip_added = ret == 0;
	return ret;
}

/* Removing the chip also unexports every channel exported through sysfs. */
void kitboard_pwm_remove(void)
{
	if (chip_added)
		pwmchip_remove(&chip);
	chip_added = false;
}

/* One line per channel: "pwm N period P duty D polarity normal|inversed enabled 0|1". */
void kitboard_pwm_show(struct seq_file *out)
{
	unsigned int i;

	mutex_lock(&pwm_lock);
	for (i = 0; i < KITBOARD_PWM_CHANNELS; i++)
		seq_printf(out, "pwm %u period %llu duty %llu polarity %s enabled %d\n", i,
			   applied[i].period, applied[i].duty_cycle,
			   applied[i].polarity == PWM_POLARITY_INVERSED ? "inversed" : "normal",
			   applied[i].enabled ? 1 : 0);
	mutex_unlock(&pwm_lock);
}
