#!/usr/bin/env python3
"""Writes a compilation database that clang's tools can read for the Win32
build: the same sources and flags as build/win32, compiled by clang for the
mingw target against the mingw C++ library headers.

    win32_database.py BUILD_DIR OUT_DIR [SOURCE_PREFIX...]
"""
import json
import os
import shlex
import subprocess
import sys

build, out = sys.argv[1], sys.argv[2]
prefixes = sys.argv[3:]
entries = json.load(open(os.path.join(build, "compile_commands.json")))

# The C++ library headers the mingw compiler uses; clang supplies its own
# compiler headers and finds the mingw C headers by itself.
probe = subprocess.run(["i686-w64-mingw32-g++-win32", "-xc++", "-E", "-v", "-"], input="",
                       capture_output=True, text=True).stderr.splitlines()
start = probe.index("#include <...> search starts here:") + 1
library = [line.strip() for line in probe[start:probe.index("End of search list.")]
           if "/include/c++" in line]

dropped = {"-fno-keep-inline-dllexport"}
result = []
for e in entries:
    path = e["file"]
    if prefixes and not any(os.path.relpath(path).startswith(p) for p in prefixes):
        continue
    words = shlex.split(e["command"])[1:]
    words = [w for w in words if w not in dropped]
    command = ["clang++", "--target=i686-w64-mingw32", "-nostdinc++"]
    for directory in library:
        command += ["-isystem", directory]
    result.append({"directory": e["directory"], "file": path,
                   "command": " ".join(shlex.quote(w) for w in command + words)})

os.makedirs(out, exist_ok=True)
with open(os.path.join(out, "compile_commands.json"), "w") as f:
    json.dump(result, f, indent=1)
