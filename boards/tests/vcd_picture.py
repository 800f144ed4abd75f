#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Draws a VCD trace as an SVG picture: one row per signal, a wire as its levels (unknown as a
# grey band), a number as segments labelled with its value. Each edge drawn carries a <title>
# "NAME VALUE at TIME us", so a test can hold the picture against the VCD's own edges.
#   vcd_picture.py TRACE.vcd PICTURE.svg
import sys
from html import escape

sys.path.insert(0, sys.path[0])
from vcd_edges import declared, edges  # noqa: E402

ROW, LEFT, WIDTH = 22, 190, 900


def main():
    with open(sys.argv[1], encoding="ascii") as vcd:
        text = vcd.read()
    names, start, end, numbers = declared(text)
    changes = {name: [(0, value)] for name, value in start.items()}
    for time, name, value in edges(text):
        changes[name].append((time, value))
    x = lambda t: LEFT + WIDTH * t / max(end, 1)
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{LEFT + WIDTH + 20}" '
           f'height="{ROW * len(names) + 40}" font-family="monospace" font-size="11">',
           '<rect width="100%" height="100%" fill="white"/>']
    for row, name in enumerate(names):
        top = 10 + row * ROW
        out.append(f'<text x="5" y="{top + 14}">{escape(name)}</text>')
        steps = changes[name] + [(end, None)]
        for (time, value), (until, _) in zip(steps, steps[1:]):
            x0, x1 = x(time), x(until)
            if time > 0:
                out.append(f'<line x1="{x0:.1f}" y1="{top}" x2="{x0:.1f}" y2="{top + 16}" '
                           f'stroke="#246"><title>{escape(name)} {value} at {time} us</title></line>')
            if value == "x":
                out.append(f'<rect x="{x0:.1f}" y="{top}" width="{x1 - x0:.1f}" height="16" fill="#ccc"/>')
            elif name not in numbers:
                y = top + (0 if value == "1" else 16)
                out.append(f'<line x1="{x0:.1f}" y1="{y}" x2="{x1:.1f}" y2="{y}" stroke="#246" stroke-width="2"/>')
            else:
                out.append(f'<rect x="{x0:.1f}" y="{top}" width="{x1 - x0:.1f}" height="16" '
                           f'fill="#eef" stroke="#246"/>')
                if x1 - x0 > 7 * len(value):
                    out.append(f'<text x="{x0 + 3:.1f}" y="{top + 12}">{escape(value)}</text>')
    out.append(f'<text x="{LEFT}" y="{ROW * len(names) + 30}">0 us</text>')
    out.append(f'<text x="{LEFT + WIDTH - 80}" y="{ROW * len(names) + 30}">{end} us</text>')
    out.append("</svg>")
    with open(sys.argv[2], "w", encoding="utf-8") as svg:
        svg.write("\n".join(out) + "\n")


main()
