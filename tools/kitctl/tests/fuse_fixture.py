# SPDX-License-Identifier: MIT
"""What the small FUSE servers of these tests share: the kernel's request and reply layouts,
the mount, and the loop that reads requests, answers INIT itself, leaves forgets and
interrupts unanswered, and writes the answers to the rest. A server gives one function,
answer(opcode, node, body), that returns the error and reply body for a request, or None for
no reply.
"""
import ctypes
import errno
import os
import signal
import struct
import sys

ROOT = 1
LOOKUP, FORGET, GETATTR, OPEN, READ, RELEASE = 1, 2, 3, 14, 15, 18
FLUSH, INIT, OPENDIR, READDIR, RELEASEDIR = 25, 26, 27, 28, 29
INTERRUPT, BATCH_FORGET = 36, 42
NO_REPLY = (FORGET, INTERRUPT, BATCH_FORGET)
IN_HEADER = struct.Struct("=IIQQIIII")
READ_IN = struct.Struct("=QQI")  # fh, offset, size
MS_NOSUID, MS_NODEV = 2, 4


def attributes(node, mode, links, size=0):
    # ino, size, blocks, 3 times, 3 nanoseconds, mode, nlink, uid, gid, rdev, blksize, flags
    return struct.pack("=6Q10I", node, size, 0, 0, 0, 0, 0, 0, 0, mode, links, 0, 0, 0, 4096, 0)


def _init_reply(body):
    """Protocol 7.31, the readahead the kernel offers, writes of one page."""
    readahead = struct.unpack_from("=4I", body)[2]
    return 0, struct.pack("=4I2H2I2HI7I", 7, 31, readahead, 0, 0, 0, 4096, 1, 0, 0, 0,
                          *[0] * 7)


def entry_reply(node, attrs):
    # Nothing is cached: every stat asks the server.
    return 0, struct.pack("=4Q2I", node, 0, 0, 0, 0, 0) + attrs


def attr_reply(attrs):
    return 0, struct.pack("=Q2I", 0, 0, 0) + attrs


def open_reply(handle, flags=0):
    return 0, struct.pack("=Q2I", handle, flags, 0)


def serve(name, mountpoint, seconds, answer):
    """Mounts the file system NAME on MOUNTPOINT (root only) and answers its requests until it
    is unmounted; the alarm ends the process after SECONDS whatever it waits on."""
    signal.alarm(seconds)
    fuse = os.open("/dev/fuse", os.O_RDWR)
    options = f"fd={fuse},rootmode=40000,user_id={os.getuid()},group_id={os.getgid()}"
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.mount(name.encode(), mountpoint.encode(), f"fuse.{name}".encode(),
                  MS_NOSUID | MS_NODEV, options.encode()) != 0:
        sys.exit(f"{name}_fuse: mount {mountpoint}: {os.strerror(ctypes.get_errno())}")
    while True:
        try:
            request = os.read(fuse, 1 << 17)
        except OSError as error:
            if error.errno in (errno.EINTR, errno.EAGAIN, errno.ENOENT):
                continue
            return  # unmounted
        length, opcode, unique, node, *_ = IN_HEADER.unpack_from(request)
        body = request[IN_HEADER.size:length]
        if opcode in NO_REPLY:
            continue
        reply = _init_reply(body) if opcode == INIT else answer(opcode, node, body)
        if reply is not None:
            error, payload = reply
            try:
                os.write(fuse, struct.pack("=IiQ", 16 + len(payload), -error, unique) + payload)
            except OSError:
                pass  # the request was interrupted meanwhile
