#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads an evemu recording with evemu's own library (libevemu, Debian's libevemu3, which
evemu-tools uses), without any device: the device it describes, then its events.

    evemu_read.py FILE

prints "name NAME", "bits TYPE:CODE..." (every event code the description declares, in hex as
evemu writes them) and one "SEC.USEC TYPE CODE VALUE" line per event; exits 1 with
libevemu's verdict when it refuses the file."""
import ctypes
import ctypes.util
import sys


class InputEvent(ctypes.Structure):
    _fields_ = [("sec", ctypes.c_long), ("usec", ctypes.c_long), ("type", ctypes.c_ushort),
                ("code", ctypes.c_ushort), ("value", ctypes.c_int)]


def main():
    evemu = ctypes.CDLL("libevemu.so.3", use_errno=True)
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    libc.fopen.restype = ctypes.c_void_p
    libc.fopen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    evemu.evemu_new.restype = ctypes.c_void_p
    evemu.evemu_new.argtypes = [ctypes.c_char_p]
    evemu.evemu_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    evemu.evemu_get_name.restype = ctypes.c_char_p
    evemu.evemu_get_name.argtypes = [ctypes.c_void_p]
    evemu.evemu_has_event.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    evemu.evemu_read_event.argtypes = [ctypes.c_void_p, ctypes.POINTER(InputEvent)]

    stream = libc.fopen(sys.argv[1].encode(), b"r")
    if not stream:
        sys.exit(f"evemu_read.py: {sys.argv[1]}: cannot be opened")
    device = evemu.evemu_new(None)
    # evemu_read gives a positive count of what it read, a negative error when it refuses.
    result = evemu.evemu_read(device, stream)
    if result <= 0:
        sys.exit(f"evemu_read.py: {sys.argv[1]}: libevemu refuses the description ({result})")
    print("name", evemu.evemu_get_name(device).decode())
    bits = [f"{t:02x}:{c:04x}" for t in range(1, 0x20) for c in range(0x300)
            if evemu.evemu_has_event(device, t, c)]
    print("bits", " ".join(bits))
    event = InputEvent()
    while evemu.evemu_read_event(stream, ctypes.byref(event)) > 0:
        print(f"{event.sec}.{event.usec:06d} {event.type:04x} {event.code:04x} {event.value}")


main()
