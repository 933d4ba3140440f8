#!/usr/bin/env python3
"""Replays the bytes a program sent to its terminal and lists what some rows showed.

    screenrows.py RECORDING ROW[:FROM-TO]...

The recording (tmux pipe-pane -O, or script) is fed byte by byte into an 80x25 terminal
emulator; after each byte, every named row (1-based, with columns FROM to TO, 1-based
and inclusive) that now reads differently from before is printed as "ROW|text", trailing
blanks cut. So the output is every state each row went through, in order: a drawing the
terminal received shows, however briefly it stood.
Exit 77 when the emulator (python3-pyte) is missing.
"""
import sys

try:
    import pyte
except ImportError:
    print("SKIP: python3-pyte is not installed")
    sys.exit(77)


def main():
    path, wanted = sys.argv[1], sys.argv[2:]
    rows = []
    for arg in wanted:
        row, _, cols = arg.partition(":")
        first, _, last = cols.partition("-") if cols else ("1", "", "80")
        rows.append((int(row), int(first), int(last)))
    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)
    with open(path, "rb") as f:
        data = f.read()
    shown = {}
    out = []
    for i in range(len(data)):
        stream.feed(data[i:i + 1])
        if not screen.dirty:
            continue
        dirty = screen.dirty
        for row, first, last in rows:
            if row - 1 not in dirty:
                continue
            text = screen.display[row - 1][first - 1:last].rstrip()
            if shown.get(row) != text:
                shown[row] = text
                out.append("%d|%s" % (row, text))
        screen.dirty.clear()
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
