// SPDX-License-Identifier: GPL-2.0
/*
 * The board's change stream, in the simulated board's format: one line per change the board's
 * devices see, "TIME KIND KEY=VALUE...", TIME the kernel's monotonic clock in microseconds
 * (since the board booted). Kept in memory up to a limit (then one "full" line), read from
 * debugfs: "changes" gives what is there so far, "changes-follow" waits for more.
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/input.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>
#include <linux/vmalloc.h>
#include <linux/wait.h>

#include "kitboard.h"

#define CHANGES_LIMIT (4 << 20)
#define LINE_MAX_BYTES 512

static char *stream;
static size_t used; /* bytes below it never change again */
static bool full;
static DEFINE_SPINLOCK(stream_lock);
static DECLARE_WAIT_QUEUE_HEAD(stream_grown);

/* Appends one line; FIELDS (printf-style, may be NULL) holds " KEY=VALUE" fields. */
void kitboard_change(const char *kind, const char *fields, ...)
{
	char line[LINE_MAX_BYTES];
	unsigned long flags;
	va_list args;
	int n;

	/* The time is taken under the lock, so the lines of every caller stay in time order. */
	spin_lock_irqsave(&stream_lock, flags);
	n = scnprintf(line, sizeof(line) - 1, "%llu %s", div_u64(ktime_get_ns(), 1000), kind);
	if (fields) {
		va_start(args, fields);
		n += vscnprintf(line + n, sizeof(line) - 1 - n, fields, args);
		va_end(args);
	}
	line[n++] = '\n';
	if (stream && used + n <= CHANGES_LIMIT) {
		memcpy(stream + used, line, n);
		used += n;
	} else if (stream && !full) {
		full = true;
		n = scnprintf(line, sizeof(line), "%llu full\n", div_u64(ktime_get_ns(), 1000));
		memcpy(stream + used, line, n); /* into the spare room past the limit */
		used += n;
	}
	spin_unlock_irqrestore(&stream_lock, flags);
	wake_up_interruptible(&stream_grown);
}

/* VALUE as the stream writes values: 0x21..0x7e as they are but "\\", every other byte \xHH. */
const char *kitboard_escape(char *out, size_t size, const char *value, size_t length)
{
	size_t i, at = 0;

	for (i = 0; i < length && at + 5 < size; i++) {
		unsigned char c = value[i];

		if (c == '\\')
			at += scnprintf(out + at, size - at, "\\\\");
		else if (c > 0x20 && c < 0x7f)
			out[at++] = c;
		else
			at += scnprintf(out + at, size - at, "\\x%02x", c);
	}
	out[at] = '\0';
	return out;
}

static size_t stream_end(void)
{
	unsigned long flags;
	size_t end;

	spin_lock_irqsave(&stream_lock, flags);
	end = used;
	spin_unlock_irqrestore(&stream_lock, flags);
	return end;
}

static ssize_t changes_read(struct file *file, char __user *ubuf, size_t count, loff_t *pos)
{
	bool follow = file->private_data != NULL;
	size_t end = stream_end();

	if (follow && end <= *pos) {
		if (file->f_flags & O_NONBLOCK)
			return -EAGAIN;
		if (wait_event_interruptible(stream_grown, stream_end() > *pos))
			return -ERESTARTSYS;
		end = stream_end();
	}
	if (*pos >= end)
		return 0;
	count = min_t(size_t, count, end - *pos);
	if (copy_to_user(ubuf, stream + *pos, count))
		return -EFAULT;
	*pos += count;
	return count;
}

static const struct file_operations changes_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.read = changes_read,
};

static int module_changed(struct notifier_block *block, unsigned long state, void *data)
{
	struct module *mod = data;

	if (state == MODULE_STATE_LIVE || state == MODULE_STATE_GOING)
		kitboard_change("module", " name=%s loaded=%d", mod->name,
				state == MODULE_STATE_LIVE ? 1 : 0);
	return NOTIFY_DONE;
}

static struct notifier_block module_watch = { .notifier_call = module_changed };

int kitboard_changes_add(struct dentry *control)
{
	stream = vmalloc(CHANGES_LIMIT + LINE_MAX_BYTES);
	if (!stream)
		return -ENOMEM;
	kitboard_change("start", " record-size=%zu", sizeof(struct input_event));
	debugfs_create_file("changes", 0400, control, NULL, &changes_fops);
	debugfs_create_file("changes-follow", 0400, control, &module_watch, &changes_fops);
	return register_module_notifier(&module_watch);
}

void kitboard_changes_remove(void)
{
	unregister_module_notifier(&module_watch);
	vfree(stream);
	stream = NULL;
}
