#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A file system whose server has stopped answering, as an NFS server that went away: it
serves one empty file, "held", and once that file has been opened it never again answers a
request for the file's attributes. Mounts itself on MOUNTPOINT (root only) and serves until
it is unmounted, or ends after SECONDS: what waits on it then fails, for a process that has
sent the server a request waits for the answer even through SIGKILL.
    stalled_fuse.py MOUNTPOINT SECONDS
"""
import ctypes
import errno
import os
import signal
import struct
import sys

ROOT, HELD = 1, 2
LOOKUP, FORGET, GETATTR, OPEN, READ, RELEASE = 1, 2, 3, 14, 15, 18
FLUSH, INIT, OPENDIR, READDIR, RELEASEDIR = 25, 26, 27, 28, 29
INTERRUPT, BATCH_FORGET = 36, 42
NO_REPLY = (FORGET, INTERRUPT, BATCH_FORGET)
IN_HEADER = struct.Struct("=IIQQIIII")
MS_NOSUID, MS_NODEV = 2, 4


def attributes(node):
    mode, links = (0o40755, 2) if node == ROOT else (0o100644, 1)
    # ino, size, blocks, 3 times, 3 nanoseconds, mode, nlink, uid, gid, rdev, blksize, flags
    return struct.pack("=6Q10I", node, 0, 0, 0, 0, 0, 0, 0, 0, mode, links, 0, 0, 0, 4096, 0)


def answer(opcode, node, body, held_open):
    """The error and reply body for one request; None for no reply."""
    if opcode == INIT:
        readahead = struct.unpack_from("=4I", body)[2]
        return 0, struct.pack("=4I2H2I2HI7I", 7, 31, readahead, 0, 0, 0, 4096, 1, 0, 0, 0,
                              *[0] * 7)
    if opcode == LOOKUP:
        if node != ROOT or body.split(b"\0")[0] != b"held":
            return errno.ENOENT, b""
        # Nothing is cached: every stat asks the server.
        return 0, struct.pack("=4Q2I", HELD, 0, 0, 0, 0, 0) + attributes(HELD)
    if opcode == GETATTR:
        if node == HELD and held_open:
            return None
        return 0, struct.pack("=Q2I", 0, 0, 0) + attributes(node)
    if opcode in (OPEN, OPENDIR):
        return 0, struct.pack("=Q2I", node, 0, 0)
    if opcode in (READ, READDIR, RELEASE, RELEASEDIR, FLUSH):
        return 0, b""
    if opcode in NO_REPLY:
        return None
    return errno.ENOSYS, b""


def main():
    mountpoint, seconds = sys.argv[1], int(sys.argv[2])
    signal.alarm(seconds)
    fuse = os.open("/dev/fuse", os.O_RDWR)
    options = f"fd={fuse},rootmode=40000,user_id={os.getuid()},group_id={os.getgid()}"
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.mount(b"stalled", mountpoint.encode(), b"fuse.stalled", MS_NOSUID | MS_NODEV,
                  options.encode()) != 0:
        sys.exit(f"stalled_fuse: mount {mountpoint}: {os.strerror(ctypes.get_errno())}")
    held_open = False
    while True:
        try:
            request = os.read(fuse, 1 << 17)
        except OSError as error:
            if error.errno in (errno.EINTR, errno.EAGAIN, errno.ENOENT):
                continue
            return  # unmounted
        length, opcode, unique, node, *_ = IN_HEADER.unpack_from(request)
        reply = answer(opcode, node, request[IN_HEADER.size:length], held_open)
        if opcode == OPEN and node == HELD:
            held_open = True
        if reply is not None:
            error, body = reply
            try:
                os.write(fuse, struct.pack("=IiQ", 16 + len(body), -error, unique) + body)
            except OSError:
                pass  # the request was interrupted meanwhile


if __name__ == "__main__":
    main()
