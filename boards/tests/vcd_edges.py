#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Prints the value changes of a VCD file after its start, one "NAME VALUE" line each in time
# order (a time's changes in the file's order), leaving out those that repeat a signal's
# value: the edges a waveform viewer shows. Reads what sigrok-cli and GTKWave's fst2vcd
# write as well as ours; NAME is a variable's reference without its scope.
#   vcd_edges.py FILE [--times]
import sys


def declared(text):
    """The variables' names in the file's order, their values at #0, the file's last time, and
    the names of those that are numbers (reals)."""
    names, numbers, words = [], set(), text.split()
    for i, word in enumerate(words):
        if word == "$var":
            names.append(words[i + 4])
            if words[i + 1] == "real":
                numbers.add(words[i + 4])
    start, end = {name: "x" for name in names}, 0
    for time, name, value in edges(text, with_start=True):
        if time == 0:
            start[name] = value
    for word in words:
        if word.startswith("#") and word[1:].isdigit():
            end = max(end, int(word[1:]))
    return names, start, end, numbers


def edges(text, with_start=False):
    names, values = {}, {}
    words = iter(text.split())
    time = None
    for word in words:
        if word == "$var":
            fields = []
            for field in words:
                if field == "$end":
                    break
                fields.append(field)
            names[fields[2]] = fields[3]
        elif word.startswith("$"):
            if word in ("$dumpvars", "$dumpall", "$dumpon", "$dumpoff", "$end"):
                continue
            for field in words:  # a section's text: $comment ... $end
                if field == "$end":
                    break
        elif word.startswith("#"):
            time = int(word[1:])
        else:
            if word[0] in "bBrR":
                value, code = word[1:], next(words)
                if word[0] in "rR":
                    value = "%d" % float(value) if float(value).is_integer() else value
            else:
                value, code = word[0], word[1:]
            if code not in names:
                raise SystemExit(f"vcd_edges.py: undeclared identifier {code!r}")
            if values.get(code) != value:
                values[code] = value
                if time or with_start:  # at #0: the start state
                    yield time, names[code], value


def main():
    with open(sys.argv[1], encoding="ascii") as vcd:
        text = vcd.read()
    # sigrok-cli puts its own "META samplerate" line before the file.
    for time, name, value in edges(text[text.find("$"):]):
        print(f"{time} {name} {value}" if "--times" in sys.argv else f"{name} {value}")


if __name__ == "__main__":
    main()
