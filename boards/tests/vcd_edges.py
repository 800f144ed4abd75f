#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Prints the value changes of a VCD file after its start, one "NAME VALUE" line each in time
# order (a time's changes in the file's order), leaving out those that repeat a signal's
# value: the edges a waveform viewer shows. Reads what sigrok-cli and GTKWave's fst2vcd
# write as well as ours; NAME is a variable's reference without its scope.
#   vcd_edges.py FILE [--times]
import sys


def edges(text):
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
                if time:  # at #0: the start state
                    yield time, names[code], value


def main():
    with open(sys.argv[1], encoding="ascii") as vcd:
        text = vcd.read()
    # sigrok-cli puts its own "META samplerate" line before the file.
    for time, name, value in edges(text[text.find("$"):]):
        print(f"{time} {name} {value}" if "--times" in sys.argv else f"{name} {value}")


main()
