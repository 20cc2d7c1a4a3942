#!/usr/bin/env python3
"""The listing of catalogues in UTF-8 wrapped by terminal columns.

    wrap_test.py CATFORGE SCRATCH_DIR

Each catalogue is compiled by the run without arguments in a directory of its
own, and its listing is read back. Widths are measured here with Python's own
Unicode data (East Asian Width W or F: two columns; a combining mark or a
format character: none), not with the program's: every line must be valid
UTF-8, no wider than 78 columns, and no line may begin with a mark.
"""
import os
import shutil
import subprocess
import sys
import unicodedata

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def width(text):
    total = 0
    for c in text:
        if unicodedata.east_asian_width(c) in ("W", "F"):
            total += 2
        elif unicodedata.combining(c) or unicodedata.category(c) in ("Mn", "Me", "Mc", "Cf"):
            total += 0
        else:
            total += 1
    return total


def catalogue(texts, encoding="utf-8"):
    """A catalogue of messages 1, 2, ... with these texts, each cut into
    pieces of at most 100 bytes (the line holds 132) between characters."""
    out = []
    for number, text in enumerate(texts, 1):
        pieces, piece = [], ""
        for c in text:
            if len((piece + c).encode(encoding)) > 100:
                pieces.append(piece)
                piece = ""
            piece += c
        pieces.append(piece)
        out.append("message_number = %d" % number)
        for i, p in enumerate(pieces):
            lead = "message = '" if i == 0 else "          '"
            out.append(lead + p + "'" + ("//&" if i + 1 < len(pieces) else ""))
        out.append("")
    return ("\n".join(out) + "\n").encode(encoding)


HEADING = b" *** WARNING  ERROR %d from CATFORGE."
CONTINUATION = b" ***          "


def listing(name, texts, encoding="utf-8"):
    """The printed lines (bytes, line ends taken off) of each message."""
    work = os.path.join(scratch, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(os.path.join(work, "messages.gls"), "wb") as f:
        f.write(catalogue(texts, encoding))
    run = subprocess.run([binary], cwd=work, stdout=subprocess.PIPE, check=False)
    check(run.returncode == 0, "%s: exit status %d" % (name, run.returncode))
    lines = run.stdout.split(b"\r\n")
    messages = []
    for number in range(1, len(texts) + 1):
        heading = HEADING % number
        at = next((i for i, l in enumerate(lines) if l.startswith(heading)), None)
        check(at is not None, "%s: no heading for message %d" % (name, number))
        if at is None:
            messages.append([])
            continue
        block = [lines[at]]
        at += 1
        while at < len(lines) and lines[at].startswith(b" ***"):
            block.append(lines[at])
            at += 1
        messages.append(block)
    return messages


def carried(block, number):
    """The text each line carries: behind the heading's ".  ", behind the 14 columns."""
    if not block:
        return []
    texts = [block[0][len(HEADING % number):][2:]]
    texts += [l[len(CONTINUATION):] for l in block[1:]]
    return texts


def check_lines(name, block, number):
    for i, line in enumerate(block):
        try:
            text = line.decode("utf-8")
        except UnicodeDecodeError:
            check(False, "%s %d: line %d is not valid UTF-8: %r" % (name, number, i + 1, line))
            continue
        check(width(text) <= 78, "%s %d: line %d is %d columns wide: %s" %
              (name, number, i + 1, width(text), text))
    for i, piece in enumerate(carried(block, number)):
        text = piece.decode("utf-8", "replace")
        if text:
            check(not unicodedata.combining(text[0]) and
                  unicodedata.category(text[0]) not in ("Mn", "Me", "Mc"),
                  "%s %d: line %d begins with a mark: %s" % (name, number, i + 1, text))


def expect_lines(name, block, number, expected):
    got = [p.decode("utf-8", "replace") for p in carried(block, number)]
    # The stored text is padded with blanks up to its record's word.
    if got:
        got[-1] = got[-1].rstrip(" ")
    check(got == expected, "%s %d: lines\n  %r\nexpected\n  %r" % (name, number, got, expected))


binary = os.path.realpath(sys.argv[1])
scratch = os.path.realpath(sys.argv[2])
os.makedirs(scratch, exist_ok=True)

# Japanese with drop-in values: the heading leaves 40 columns (20 wide
# characters) behind ".  ", a continuation line 64 (32). Line ends fall
# between two characters, never before the closing "。" or "、" and never
# right after "「"; the values 1 and 2 of the listing take their place.
japanese = ("行列の次数は正でなければなりませんが、N=%(I1)が与えられました。"
            "主小行列式「%(I2)」は正ではないため、分解を完了できません。")
composed = japanese.replace("%(I1)", "1").replace("%(I2)", "2")
# Chinese without any blank: 41 wide characters, 20 on the heading line.
chinese = "矩阵的阶数必须为正数但给定的值不满足这个条件因此无法继续进行分解计算请检查输入参数"
# A word of 70 letters each with a combining acute accent: 70 columns, 210
# bytes; cut after its 64th letter with its mark.
combining = "Accents: " + "e\u0301" * 70 + " end."
# Narrow characters of three bytes (U+2026): 64 to a line, 192 bytes.
ellipses = "Dots: " + "\u2026" * 70 + " end."

texts = [japanese, chinese, combining, ellipses]
blocks = listing("utf8", texts)
for number, block in enumerate(blocks, 1):
    check_lines("utf8", block, number)

if len(blocks) == 4 and all(blocks):
    # The heading line ends after "、" (38 columns): "N=1" cannot be
    # parted, and its "1" would stand in column 41; the next line holds
    # exactly 64 columns, and the break falls between two kana.
    expect_lines("utf8", blocks[0], 1, ["行列の次数は正でなければなりませんが、",
                                        "N=1が与えられました。主小行列式「2」は正ではないため、分解を完了",
                                        "できません。"])
    got = b"".join(carried(blocks[0], 1)).decode("utf-8", "replace").rstrip(" ")
    check(got == composed, "utf8 1: the lines put together give %r, not %r" % (got, composed))
    expect_lines("utf8", blocks[1], 2, [chinese[:20], chinese[20:]])
    expect_lines("utf8", blocks[2], 3, ["Accents:", "e\u0301" * 64, "e\u0301" * 6 + " end."])
    expect_lines("utf8", blocks[3], 4, ["Dots:", "\u2026" * 64, "\u2026" * 6 + " end."])

# Accented Latin in two-byte characters breaks where the same text in ASCII
# letters breaks, the lines as full; in Latin-1, one byte a letter, as well.
german = ("Die Matrixgröße überschreitet die zulässige Länge, während für die "
          "Überprüfung äußerst große Blöcke nötig wären; Schlüssel fürs Löschen: "
          "ÄÖÜ äöü ß é è à ç ñ größer größer größer größer.")
plain = german
for accented, letter in zip("äöüÄÖÜßéèàçñ", "aouAOUseeacn"):
    plain = plain.replace(accented, letter)


def german_lines(name, text, encoding):
    lines = [p.decode(encoding, "replace") for p in carried(listing(name, [text], encoding)[0], 1)]
    if lines:
        lines[-1] = lines[-1].rstrip(" ")  # the record's padding differs
    return lines


ascii_lines = german_lines("ascii", plain, "ascii")
utf8_lines = german_lines("latin", german, "utf-8")
latin1_lines = german_lines("latin1", german, "latin-1")
check(len(ascii_lines) >= 3, "ascii: %d lines only" % len(ascii_lines))
for name, lines in (("utf8", utf8_lines), ("latin-1", latin1_lines)):
    check(len(lines) == len(ascii_lines), "%s German: %d lines, ASCII %d" %
          (name, len(lines), len(ascii_lines)))
    for a, b in zip(ascii_lines, lines):
        check(len(a) == len(b), "%s German: %r against ASCII %r" % (name, b, a))

for f in failures:
    print("FAIL: " + f)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
