// SPDX-License-Identifier: GPL-2.0
/* The board's PWM controller: its channels; the state last applied to each is kept. */
#include <linux/err.h>
#include <linux/mutex.h>
#include <linux/pwm.h>
#include <linux/version.h>

#include "kitboard.h"

static DEFINE_MUTEX(pwm_lock);
static struct pwm_state applied[BOARD_PWM_CHANNELS];
static bool exported[BOARD_PWM_CHANNELS];
static struct pwm_chip *chip;

/* The channel's whole state to the change stream; the caller holds pwm_lock. */
static void channel_changed(unsigned int channel)
{
	const struct pwm_state *state = &applied[channel];

	kitboard_change("pwm",
			" channel=%u exported=%d enable=%d polarity=%s period=%llu duty_cycle=%llu",
			channel, exported[channel] ? 1 : 0, state->enabled ? 1 : 0,
			state->polarity == PWM_POLARITY_INVERSED ? "inversed" : "normal",
			(unsigned long long)state->period, (unsigned long long)state->duty_cycle);
}

static int channel_apply(struct pwm_chip *pc, struct pwm_device *pwm, const struct pwm_state *state)
{
	mutex_lock(&pwm_lock);
	if (memcmp(&applied[pwm->hwpwm], state, sizeof(*state))) {
		applied[pwm->hwpwm] = *state;
		channel_changed(pwm->hwpwm);
	}
	mutex_unlock(&pwm_lock);
	return 0;
}

static void channel_export(struct pwm_device *pwm, bool on)
{
	mutex_lock(&pwm_lock);
	exported[pwm->hwpwm] = on;
	channel_changed(pwm->hwpwm);
	mutex_unlock(&pwm_lock);
}

static int channel_request(struct pwm_chip *pc, struct pwm_device *pwm)
{
	channel_export(pwm, true);
	return 0;
}

static void channel_free(struct pwm_chip *pc, struct pwm_device *pwm)
{
	channel_export(pwm, false);
}

static const struct pwm_ops channel_ops = {
	.request = channel_request,
	.free = channel_free,
	.apply = channel_apply,
#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 7, 0)
	.owner = THIS_MODULE, /* from 6.7 pwmchip_add() records the module itself */
#endif
};

#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 9, 0)
/* From 6.9 the chip embeds its device: the core allocates it and frees it on the last put. */
static struct pwm_chip *chip_create(struct device *parent)
{
	struct pwm_chip *created = pwmchip_alloc(parent, BOARD_PWM_CHANNELS, 0);

	if (!IS_ERR(created))
		created->ops = &channel_ops;
	return created;
}

static void chip_release(struct pwm_chip *pc)
{
	pwmchip_put(pc);
}
#else
static struct pwm_chip chip_storage;

static struct pwm_chip *chip_create(struct device *parent)
{
	chip_storage = (struct pwm_chip){
		.dev = parent,
		.ops = &channel_ops,
		.npwm = BOARD_PWM_CHANNELS,
	};
	return &chip_storage;
}

static void chip_release(struct pwm_chip *pc)
{
}
#endif

int kitboard_pwm_add(struct device *parent)
{
	struct pwm_chip *created;
	int ret;

	memset(applied, 0, sizeof(applied));
	memset(exported, 0, sizeof(exported));
	created = chip_create(parent);
	if (IS_ERR(created))
		return PTR_ERR(created);
	ret = pwmchip_add(created);
	if (ret) {
		chip_release(created);
		return ret;
	}
	chip = created;
	return 0;
}

/* Removing the chip also unexports every channel exported through sysfs. */
void kitboard_pwm_remove(void)
{
	if (!chip)
		return;
	pwmchip_remove(chip);
	chip_release(chip);
	chip = NULL;
}

/* One line per channel: "pwm N period P duty D polarity normal|inversed enabled 0|1". */
void kitboard_pwm_show(struct seq_file *out)
{
	unsigned int i;

	mutex_lock(&pwm_lock);
	for (i = 0; i < BOARD_PWM_CHANNELS; i++)
		seq_printf(out, "pwm %u period %llu duty %llu polarity %s enabled %d\n", i,
			   applied[i].period, applied[i].duty_cycle,
			   applied[i].polarity == PWM_POLARITY_INVERSED ? "inversed" : "normal",
			   applied[i].enabled ? 1 : 0);
	mutex_unlock(&pwm_lock);
}
