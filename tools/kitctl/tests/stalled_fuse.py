#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A file system whose server has stopped answering, as an NFS server that went away: it
serves one empty file, "held", and once that file has been opened it never again answers a
request for the file's attributes. Mounts itself on MOUNTPOINT (root only) and serves until
it is unmounted, or ends after SECONDS: what waits on it then fails, for a process that has
sent the server a request waits for the answer even through SIGKILL.
    stalled_fuse.py MOUNTPOINT SECONDS
"""
import errno
import sys

from fuse_fixture import (FLUSH, GETATTR, LOOKUP, OPEN, OPENDIR, READ, READDIR, RELEASE,
                          RELEASEDIR, ROOT, attr_reply, attributes, entry_reply, open_reply,
                          serve)

HELD = 2


def held_attributes(node):
    return attributes(node, 0o40755, 2) if node == ROOT else attributes(node, 0o100644, 1)


def main():
    mountpoint, seconds = sys.argv[1], int(sys.argv[2])
    held_open = False

    def answer(opcode, node, body):
        nonlocal held_open
        if opcode == LOOKUP:
            if node != ROOT or body.split(b"\0")[0] != b"held":
                return errno.ENOENT, b""
            return entry_reply(HELD, held_attributes(HELD))
        if opcode == GETATTR:
            if node == HELD and held_open:
                return None
            return attr_reply(held_attributes(node))
        if opcode in (OPEN, OPENDIR):
            held_open = held_open or (opcode == OPEN and node == HELD)
            return open_reply(node)
        if opcode in (READ, READDIR, RELEASE, RELEASEDIR, FLUSH):
            return 0, b""
        return errno.ENOSYS, b""

    serve("stalled", mountpoint, seconds, answer)


if __name__ == "__main__":
    main()
