#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A file system whose one file, "file", is not what a reader saw when it looked it up: the
first lookup finds a regular file of 3 bytes, and then
    fifo   every later lookup finds a FIFO in its place, as a file swapped for one
    grow   it stays a regular file of 3 bytes whose reads never end (direct I/O, so the page
           cache does not stop them at its size), as a file a writer keeps appending to
Mounts itself on MOUNTPOINT (root only) and serves until it is unmounted, or ends after
SECONDS.
    shifting_fuse.py MOUNTPOINT fifo|grow SECONDS
"""
import errno
import struct
import sys

from fuse_fixture import (FLUSH, GETATTR, LOOKUP, OPEN, OPENDIR, READ, READ_IN, READDIR,
                          RELEASE, RELEASEDIR, ROOT, attr_reply, attributes, entry_reply,
                          open_reply, serve)

FILE, FIFO = 2, 3
FOPEN_DIRECT_IO = 1
DT_REG = 8
NAME = b"file"
# mode, links, size
SHAPES = {ROOT: (0o40755, 2, 0), FILE: (0o100644, 1, 3), FIFO: (0o10644, 1, 0)}


def node_attributes(node):
    return attributes(node, *SHAPES[node])


def main():
    mountpoint, mode, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    looked_up = False

    def answer(opcode, node, body):
        nonlocal looked_up
        if opcode == LOOKUP:
            # After the first lookup of any name, later ones find the FIFO.
            found = FIFO if looked_up and mode == "fifo" else FILE
            looked_up = True
            if node != ROOT or body.split(b"\0")[0] != NAME:
                return errno.ENOENT, b""
            return entry_reply(found, node_attributes(found))
        if opcode == GETATTR:
            return attr_reply(node_attributes(node))
        if opcode == OPEN:
            return open_reply(node, FOPEN_DIRECT_IO)
        if opcode == OPENDIR:
            return open_reply(node)
        if opcode == READ:
            return 0, b"x" * min(READ_IN.unpack_from(body)[2], 4096)
        if opcode == READDIR:
            if READ_IN.unpack_from(body)[1] != 0:
                return 0, b""
            entry = struct.pack("=QQII", FILE, 1, len(NAME), DT_REG) + NAME
            return 0, entry + b"\0" * (-len(entry) % 8)
        if opcode in (RELEASE, RELEASEDIR, FLUSH):
            return 0, b""
        return errno.ENOSYS, b""

    serve("shifting", mountpoint, seconds, answer)


if __name__ == "__main__":
    main()
