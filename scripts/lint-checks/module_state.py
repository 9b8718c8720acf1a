"""Module-wide mutable state: the variables of src with static storage that
are not const, from clang-query's dump of module_state.query over both
builds (standard input), against the list in module_state beside this
script. Prints each variable the list does not name and each entry that
names no variable any more, and fails on either, so that the list (and
DESIGN.md, which says what each is for) stays the module's whole state."""
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = sys.argv[1].rstrip("/") + "/"

allowed = set()
for line in open(os.path.join(here, "module_state"), encoding="utf-8"):
    line = line.split("#", 1)[0].strip()
    if line:
        path, name = line.split()
        allowed.add((path, name))

# VarDecl 0x... [prev 0x...] <FILE:LINE:COL, ...> col:N [used] NAME 'TYPE' ...
declaration = re.compile(r"^VarDecl 0x[0-9a-f]+ (?:prev 0x[0-9a-f]+ )?<([^:>]+):(\d+):\d+[^>]*> (.*?) '")
found = {}
failed = False
for line in sys.stdin:
    if ": error:" in line:
        print(line.rstrip())
        failed = True
        continue
    if not line.startswith("VarDecl "):
        continue
    m = declaration.match(line)
    if not m:
        print("a variable where none can be placed: " + line.strip())
        failed = True
        continue
    path = m.group(1)
    if not path.startswith(root):
        continue
    path = path[len(root):]
    found[(path, m.group(3).split()[-1])] = int(m.group(2))

for (path, name), line in sorted(found.items()):
    if (path, name) not in allowed:
        print("%s:%d: %s: module-wide mutable state not in scripts/lint-checks/module_state" % (path, line, name))
        failed = True
for path, name in sorted(allowed - set(found)):
    print("scripts/lint-checks/module_state: %s %s names no such variable any more" % (path, name))
    failed = True
if not found:
    print("no variable found: clang-query gave nothing")
    failed = True
if failed:
    sys.exit(1)
print("%d variables of module-wide state, all listed" % len(found))
