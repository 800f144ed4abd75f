#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Makes the manifest benchmark's tree in DIR: 256 files in 16 folders, sizes from 0 B to 1 MiB
# (file i of 0..255 holds floor(1 MiB * (i/255)^4) bytes: many small files, a few large ones,
# about 54 MB in all), pseudo-random bytes seeded by the file's number. The same tree on every
# machine and run, so that instruction counts compare across runs.
# Usage: make_guest_tree.py DIR
import os
import random
import sys

FILES = 256
FOLDERS = 16
LARGEST = 1 << 20


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} DIR")
    root = sys.argv[1]
    for i in range(FILES):
        folder = os.path.join(root, f"d{i % FOLDERS:02d}")
        os.makedirs(folder, exist_ok=True)
        size = LARGEST * i**4 // (FILES - 1) ** 4
        with open(os.path.join(folder, f"f{i:03d}"), "wb") as out:
            out.write(random.Random(i).randbytes(size))


if __name__ == "__main__":
    main()
