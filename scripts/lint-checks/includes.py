#!/usr/bin/env python3
"""Checks the include graph of src against the layer table of DESIGN.md:
every #include "..." under src names a file of its own layer or of a layer
below it (the public headers of include/ are open to every layer), the two
platform layers never include each other, and only src/platform/win32
includes <windows.h>.

    includes.py   (from the root of the checkout) prints each breach; fails if any
"""
import os
import re
import subprocess
import sys


def layer_table():
    """The src folders of the layer table, top first, and the folders
    below them (resources)."""
    text = open("DESIGN.md", encoding="utf-8").read()
    section = text[text.index("## Layers"):]
    block = section[section.index("```") + 3:]
    block = block[block.index("\n") + 1:block.index("```")]
    layers = []
    for line in block.splitlines():
        if not line or line[0] == " ":
            continue
        name = re.split(r"\s{2,}", line)[0]
        if name.startswith("src/") or name == "resources":
            layers.append(name)
    return layers


layers = layer_table()
if "src/platform" not in layers or "src/base" not in layers:
    sys.exit("includes.py: no layer table in DESIGN.md")
rank = {name: i for i, name in enumerate(layers)}


def layer_of(path):
    for name in layers:
        if path == name or path.startswith(name + "/"):
            return name
    return None


def resolve(source, target):
    """The checkout path of an included file, or None."""
    for base in (os.path.dirname(source), "src", "include", "resources"):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(candidate):
            return candidate
    return None


include = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
files = subprocess.run(["git", "ls-files", "src"], capture_output=True, text=True, check=True).stdout.split()
breaches = []
edges = 0
for source in files:
    if not source.endswith((".cpp", ".h", ".inc")):
        continue
    here = layer_of(source)
    text = open(source, encoding="utf-8").read()
    for m in include.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        kind, target = m.groups()
        where = "%s:%d: #include %s%s%s" % (source, line, kind, target, ">" if kind == "<" else '"')
        if kind == "<":
            if target.lower() == "windows.h" and not source.startswith("src/platform/win32/"):
                breaches.append(where + " outside src/platform/win32")
            continue
        edges += 1
        path = resolve(source, target)
        if path is None:
            breaches.append(where + ": no such file in the checkout")
            continue
        if path.startswith("include/"):
            continue  # the public ABI, open to every layer
        there = layer_of(path)
        if there is None:
            breaches.append(where + ": %s is in no layer" % path)
        elif rank[there] < rank[here]:
            breaches.append(where + ": %s is above %s" % (there, here))
        elif there == here == "src/platform" and path.split("/")[2] != source.split("/")[2] and \
                path != "src/platform/platform.h":
            breaches.append(where + ": one platform layer includes the other")

for b in breaches:
    print(b)
if not breaches:
    print("%d includes down the layers %s" % (edges, " > ".join(layers)))
sys.exit(1 if breaches else 0)
