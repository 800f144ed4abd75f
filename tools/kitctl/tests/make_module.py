#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a kernel module file as a tool that reads modules sees one: an ELF relocatable
object whose .modinfo section holds a name and a vermagic. Nothing in it runs.
    make_module.py OUT --like ELF [--class 32|64] [--order little|big] [--machine N]
                   --vermagic TEXT [--at OFFSET]
The class, byte order, machine and flags are those of the ELF file given with --like, unless
named. With --at, the sections and their table start at OFFSET; the file is sparse before.
"""
import argparse
import os
import struct

EHDR = {32: "16sHHIIIIIHHHHHH", 64: "16sHHIQQQIHHHHHH"}
SHDR = {32: "10I", 64: "IIQQQQIIQQ"}
SHT_PROGBITS, SHT_STRTAB, ET_REL = 1, 3, 1


def identity(path):
    header = open(path, "rb").read(64)
    elf_class = {1: 32, 2: 64}[header[4]]
    order = "<" if header[5] == 1 else ">"
    _, _, machine, _, _, _, _, flags, *_ = struct.unpack_from(order + EHDR[elf_class], header)
    return elf_class, order, machine, flags


def module_image(elf_class, order, machine, flags, name, vermagic, at):
    modinfo = b"license=GPL\0name=" + name + b"\0vermagic=" + vermagic + b"\0"
    names = b"\0.modinfo\0.shstrtab\0"  # ".modinfo" at 1, ".shstrtab" at 10
    header_size = struct.calcsize(EHDR[elf_class])
    start = at if at else header_size
    names_at = start + len(modinfo)
    table_at = (names_at + len(names) + 7) & ~7
    section = SHDR[elf_class]
    ident = b"\x7fELF" + bytes([elf_class // 32, 1 if order == "<" else 2, 1]) + bytes(9)
    header = struct.pack(order + EHDR[elf_class], ident, ET_REL, machine, 1, 0, 0, table_at,
                         flags, header_size, 0, 0, struct.calcsize(section), 3, 2)
    table = (struct.pack(order + section, *[0] * 10)
             + struct.pack(order + section, 1, SHT_PROGBITS, 0, 0, start, len(modinfo), 0, 0, 1, 0)
             + struct.pack(order + section, 10, SHT_STRTAB, 0, 0, names_at, len(names), 0, 0, 1, 0))
    body = modinfo + names + bytes(table_at - names_at - len(names)) + table
    return header, start, body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--like", required=True)
    parser.add_argument("--class", dest="elf_class", type=int, choices=(32, 64))
    parser.add_argument("--order", choices=("little", "big"))
    parser.add_argument("--machine", type=int)
    parser.add_argument("--vermagic", required=True)
    parser.add_argument("--at", type=lambda text: int(text, 0), default=0)
    options = parser.parse_args()
    elf_class, order, machine, flags = identity(options.like)
    elf_class = options.elf_class or elf_class
    order = {"little": "<", "big": ">", None: order}[options.order]
    machine = machine if options.machine is None else options.machine
    name = os.path.basename(options.out).removesuffix(".ko").replace("-", "_")
    header, start, body = module_image(elf_class, order, machine, flags, os.fsencode(name),
                                       os.fsencode(options.vermagic), options.at)
    with open(options.out, "wb") as out:
        out.truncate(0)
        out.write(header)
        out.seek(start)
        out.write(body)


if __name__ == "__main__":
    main()
