#!/usr/bin/env python3
"""Seeded broken copies of a catalogue, for comparing two builds.

    mutate_catalogue.py SEED INPUT OUTPUT

Applies a few edits drawn from every line form the compiler reads: null and
repeat values, both quote characters, tabs, NUL and CR bytes, Ctrl-Z lines,
lines past 132 columns, end markers whole and scattered, gaps, repeated and
falling numbers, text lines and continuations out of place, drop-in keys,
unbalanced quotes, a last line without its line feed. The same seed and input
always give the same bytes.
"""
import random
import sys

NULL_VALUES = [b",", b" ,", b"/", b",abc", b"/usr/lib is full", b"3*,", b"3* x", b"12*/",
               b"*", b"0*x", b"2*abc", b"7*'quoted'", b"  ,  ", b"/,", b"\t,"]


def text_line(rng):
    head = rng.choice([b"message = ", b"message=", b"MESSAGE =", b" Message  = ", b"\tmessage = "])
    kind = rng.randrange(6)
    if kind == 0:
        return head + rng.choice(NULL_VALUES)
    if kind == 1:
        return head + b'"He said \'hi\'."'
    if kind == 2:
        return head + b"'It''s %(I1) of %(R2) and %(D1).'"
    if kind == 3:
        return head + b"unquoted words %(I1)"
    if kind == 4:
        return head + b"'" + bytes(rng.choice(b"abc %()/&'\"\t") for _ in range(rng.randrange(1, 60))) + b"'"
    return head + b"'" + b"x" * rng.randrange(100, 140) + b"'"


def number_line(rng, n):
    head = rng.choice([b"message_number = ", b"message_number=", b"MESSAGE_NUMBER =", b"message_number = "])
    value = rng.choice([b"%d" % n, b"%d" % n, b"%d.7" % n, b" , %d" % n, b"/", b"1 2", b"t", b"x%d" % n,
                        b"%de0" % n, b"99999999999", b"2*%d" % n])
    return head + value


def mutate(rng, lines):
    count = max(1, len(lines))
    at = rng.randrange(count + 1)
    edit = rng.randrange(16)
    if edit == 0:
        lines.insert(at, text_line(rng))
    elif edit == 1:
        lines[at:at] = [number_line(rng, rng.randrange(0, 40)), text_line(rng)]
    elif edit == 2 and lines:
        line = lines[at % count]
        lines[at % count] = line.replace(b"'", b'"')
    elif edit == 3 and lines:
        line = lines[at % count]
        cut = rng.randrange(len(line) + 1)
        lines[at % count] = line[:cut] + rng.choice([b"\t", b"\0", b"\r", b"\x1a", b"\xe9", b"%/"]) + line[cut:]
    elif edit == 4:
        lines.insert(at, rng.choice([b"\x1a", b"\x1a\r", b"\t\t", b"", b"   ", b"\r"]))
    elif edit == 5 and lines:
        line = lines[at % count]
        lines[at % count] = line + b" " * rng.randrange(0, 140) + rng.choice([b"'tail'", b"'//&", b"x"])
    elif edit == 6 and lines:
        line = lines[at % count]
        if line.endswith(b"'"):
            lines[at % count] = line + b"//&"
            lines.insert(at % count + 1, b" " * rng.randrange(0, 120) + rng.choice(
                [b"'continued'", b"'more'//&", b"no quote here", b"' ,'", b"'x' / / &"]))
    elif edit == 7 and lines:
        del lines[at % count]
    elif edit == 8 and lines:
        lines.insert(at, lines[rng.randrange(count)])
    elif edit == 9:
        lines.insert(at, b"'//&" + b" " * rng.randrange(0, 130) + b"'x'")
    elif edit == 10:
        lines.insert(at, rng.choice([b"' / / & '", b"&//'", b"'/ /&", b"message number = 3", b"message_number: 3"]))
    elif edit == 11 and lines:
        line = lines[at % count]
        lines[at % count] = line + rng.choice([b"\r", b"\r\r", b" \r"])
    elif edit == 12:
        lines.insert(at, b"message = '" + b"%(I1) " * rng.randrange(5, 12) + b"%(R1)'")
    elif edit == 13:
        lines.insert(at, b"message = 'abc")
    elif edit == 14:
        lines.insert(at, number_line(rng, rng.randrange(1, 300)))
    else:
        lines.insert(at, b"message = '" + b"%(I0) %(X1) %(I1 %(R10) %I3 %(i?) %( i 3 )" + b"'")


def main():
    seed, source, target = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rng = random.Random(seed)
    with open(source, "rb") as f:
        data = f.read()
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for _ in range(rng.randrange(1, 6)):
        mutate(rng, lines)
    out = b"\n".join(lines)
    if rng.randrange(8) != 0:
        out += b"\n"  # otherwise the last line has no line feed
    with open(target, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
