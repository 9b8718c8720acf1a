#!/usr/bin/env python3
"""Finds raw numbers where the code compares a field that has named values
(tiff/tags.h, pixels/plan.h, pixels/convert.h): a comparison with an integer
literal, or an integer case label of a switch over the field.

    named_values.py FILE...   prints FILE:LINE: TEXT for each; fails if any
"""
import re
import sys

FIELDS = ("compression", "photometric", "planarConfiguration", "fillOrder", "predictor", "resolutionUnit",
          "readStrategy", "strategy", "sampleConverter")
field = r"\b(?:%s)\b" % "|".join(FIELDS)
number = r"(?:0[xX][0-9a-fA-F]+|\d+)[uUlL]*\b"
comparison = re.compile(r"%s\s*(?:==|!=|<=|>=|<(?!<)|>(?!>))\s*%s|%s\s*(?:==|!=|<=|>=|<|>)\s*(?:\w+(?:->|\.))*%s"
                        % (field, number, number, field))
switch = re.compile(r"\bswitch\s*\(")
subject = re.compile(r"%s\s*$" % field)
case = re.compile(r"\bcase\s+%s\s*:" % number)


def blank(text):
    """The text with comments, string and character literals blanked out,
    line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def closing(text, start, open_char, close_char):
    depth = 0
    for i in range(start, len(text)):
        if text[i] == open_char:
            depth += 1
        elif text[i] == close_char:
            depth -= 1
            if depth == 0:
                return i
    return len(text)


def findings(path):
    text = blank(open(path, encoding="utf-8").read())
    line_of = lambda pos: text.count("\n", 0, pos) + 1
    found = set()
    for m in comparison.finditer(text):
        found.add(line_of(m.start()))
    # Case labels belong to the innermost switch around them.
    switches = []
    for m in switch.finditer(text):
        paren = m.end() - 1
        end_paren = closing(text, paren, "(", ")")
        brace = text.find("{", end_paren)
        if brace < 0:
            continue
        switches.append((brace, closing(text, brace, "{", "}"), bool(subject.search(text[paren + 1:end_paren]))))
    for m in case.finditer(text):
        around = [s for s in switches if s[0] < m.start() < s[1]]
        if around and max(around, key=lambda s: s[0])[2]:
            found.add(line_of(m.start()))
    return sorted(found)


lines = []
for path in sys.argv[1:]:
    source = open(path, encoding="utf-8").read().split("\n")
    for number_of_line in findings(path):
        lines.append("%s:%d: %s" % (path, number_of_line, source[number_of_line - 1].strip()))
print("\n".join(lines)) if lines else None
sys.exit(1 if lines else 0)
