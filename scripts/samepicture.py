#!/usr/bin/env python3
"""Whether the drawing area on screen shows what Export Picture wrote.

Usage: samepicture.py SCREENSHOT REGION PICTURE
REGION (WxH+X+Y) is the drawing area in the screenshot. Both images are cut to the box around
their pixels that are not white. The view at 100 % zoom and the exported picture draw the points
at one scale, but each rounds the points to pixels from its own origin, so a point may land one
pixel further in one of them: every pixel that is not white must find a pixel of its colour in
the other image within one pixel. Prints the figures; exits 1 when the boxes differ by more than
2 pixels or more than 1 % of either image's pixels find no match.
"""
import subprocess
import sys

WHITE = b"\xff\xff\xff"


def read(path, region=None):
    command = ["convert", path, "-alpha", "off"]
    if region:
        command += ["-crop", region, "+repage"]
    command += ["-trim", "+repage", "-depth", "8", "ppm:-"]
    data = subprocess.run(command, check=True, capture_output=True).stdout
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, largest value; comments never appear here
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:]


def unmatched(a, b):
    """Pixels of a, not white, with no pixel of the same colour in b within one pixel."""
    aw, ah, ap = a
    bw, bh, bp = b
    shown = missing = 0
    for y in range(ah):
        row = y * aw * 3
        for x in range(aw):
            colour = ap[row + 3 * x:row + 3 * x + 3]
            if colour == WHITE:
                continue
            shown += 1
            found = False
            for dy in (0, -1, 1):
                yy = y + dy
                if yy < 0 or yy >= bh:
                    continue
                for dx in (0, -1, 1):
                    xx = x + dx
                    if 0 <= xx < bw and bp[(yy * bw + xx) * 3:(yy * bw + xx) * 3 + 3] == colour:
                        found = True
                        break
                if found:
                    break
            missing += not found
    return shown, missing


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    screen = read(sys.argv[1], sys.argv[2])
    picture = read(sys.argv[3])
    print(f"screen {screen[0]}x{screen[1]}, picture {picture[0]}x{picture[1]} (boxes of what is drawn)")
    if abs(screen[0] - picture[0]) > 2 or abs(screen[1] - picture[1]) > 2:
        print("the boxes differ: not the same drawing at one scale")
        return 1
    worst = 0.0
    for name, a, b in (("screen", screen, picture), ("picture", picture, screen)):
        shown, missing = unmatched(a, b)
        share = missing / shown if shown else 0.0
        worst = max(worst, share)
        print(f"{name}: {missing} of {shown} drawn pixels without their colour nearby in the other ({share:.2%})")
    return 1 if worst > 0.01 else 0


if __name__ == "__main__":
    sys.exit(main())
