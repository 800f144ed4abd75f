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
import ctypes
import errno
import os
import signal
import struct
import sys

ROOT, FILE, FIFO = 1, 2, 3
LOOKUP, FORGET, GETATTR, OPEN, READ, RELEASE = 1, 2, 3, 14, 15, 18
FLUSH, INIT, OPENDIR, READDIR, RELEASEDIR = 25, 26, 27, 28, 29
INTERRUPT, BATCH_FORGET = 36, 42
NO_REPLY = (FORGET, INTERRUPT, BATCH_FORGET)
IN_HEADER = struct.Struct("=IIQQIIII")
READ_IN = struct.Struct("=QQI")  # fh, offset, size
MS_NOSUID, MS_NODEV = 2, 4
FOPEN_DIRECT_IO = 1
DT_REG = 8
NAME = b"file"


def attributes(node):
    mode, links, size = {ROOT: (0o40755, 2, 0), FILE: (0o100644, 1, 3), FIFO: (0o10644, 1, 0)}[node]
    # ino, size, blocks, 3 times, 3 nanoseconds, mode, nlink, uid, gid, rdev, blksize, flags
    return struct.pack("=6Q10I", node, size, 0, 0, 0, 0, 0, 0, 0, mode, links, 0, 0, 0, 4096, 0)


def answer(opcode, node, body, found):
    """The error and reply body for one request; None for no reply."""
    if opcode == INIT:
        readahead = struct.unpack_from("=4I", body)[2]
        return 0, struct.pack("=4I2H2I2HI7I", 7, 31, readahead, 0, 0, 0, 4096, 1, 0, 0, 0,
                              *[0] * 7)
    if opcode == LOOKUP:
        if node != ROOT or body.split(b"\0")[0] != NAME:
            return errno.ENOENT, b""
        # Nothing is cached: every stat asks the server.
        return 0, struct.pack("=4Q2I", found, 0, 0, 0, 0, 0) + attributes(found)
    if opcode == GETATTR:
        return 0, struct.pack("=Q2I", 0, 0, 0) + attributes(node)
    if opcode == OPEN:
        return 0, struct.pack("=Q2I", node, FOPEN_DIRECT_IO, 0)
    if opcode == OPENDIR:
        return 0, struct.pack("=Q2I", node, 0, 0)
    if opcode == READ:
        return 0, b"x" * min(READ_IN.unpack_from(body)[2], 4096)
    if opcode == READDIR:
        if READ_IN.unpack_from(body)[1] != 0:
            return 0, b""
        entry = struct.pack("=QQII", FILE, 1, len(NAME), DT_REG) + NAME
        return 0, entry + b"\0" * (-len(entry) % 8)
    if opcode in (RELEASE, RELEASEDIR, FLUSH):
        return 0, b""
    if opcode in NO_REPLY:
        return None
    return errno.ENOSYS, b""


def main():
    mountpoint, mode, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    signal.alarm(seconds)
    fuse = os.open("/dev/fuse", os.O_RDWR)
    options = f"fd={fuse},rootmode=40000,user_id={os.getuid()},group_id={os.getgid()}"
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.mount(b"shifting", mountpoint.encode(), b"fuse.shifting", MS_NOSUID | MS_NODEV,
                  options.encode()) != 0:
        sys.exit(f"shifting_fuse: mount {mountpoint}: {os.strerror(ctypes.get_errno())}")
    looked_up = False
    while True:
        try:
            request = os.read(fuse, 1 << 17)
        except OSError as error:
            if error.errno in (errno.EINTR, errno.EAGAIN, errno.ENOENT):
                continue
            return  # unmounted
        length, opcode, unique, node, *_ = IN_HEADER.unpack_from(request)
        found = FIFO if looked_up and mode == "fifo" else FILE
        reply = answer(opcode, node, request[IN_HEADER.size:length], found)
        looked_up = looked_up or opcode == LOOKUP
        if reply is not None:
            error, body = reply
            try:
                os.write(fuse, struct.pack("=IiQ", 16 + len(body), -error, unique) + body)
            except OSError:
                pass  # the request was interrupted meanwhile


if __name__ == "__main__":
    main()
