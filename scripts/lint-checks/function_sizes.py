"""The function-size ratchet: no function of src or apps longer than the
ceiling in function_lines beside this script. Reads clang-tidy's
readability-function-size notes (lines including blanks and comments) from
standard input, prints the longest functions and fails when one passes the
ceiling. The ceiling only comes down: when the longest function is shorter,
the check says so, and lowering the number keeps it there."""
import os
import re
import sys

ceiling_file = os.path.join(os.path.dirname(os.path.abspath(__file__)), "function_lines")
ceiling = int(open(ceiling_file).read().split()[0])
root = sys.argv[1].rstrip("/") + "/"

warning = re.compile(r"^(\S+):(\d+):\d+: warning: function '([^']+)' exceeds")
note = re.compile(r"^(\S+):(\d+):\d+: note: (\d+) lines including")
sizes = {}
pending = None
for line in sys.stdin:
    m = warning.match(line)
    if m:
        pending = (m.group(1), int(m.group(2)), m.group(3))
        continue
    m = note.match(line)
    if m and pending and m.group(1) == pending[0]:
        path = pending[0][len(root):] if pending[0].startswith(root) else pending[0]
        if path.startswith(("src/", "apps/")):
            sizes[(path, pending[1], pending[2])] = int(m.group(3))
        pending = None

if not sizes:
    sys.exit("function_sizes.py: no function sizes read")
longest = sorted(sizes.items(), key=lambda item: -item[1])
over = [item for item in longest if item[1] > ceiling]
for (path, line, name), lines in over:
    print("  %s:%d %s: %d lines, over the ceiling of %d" % (path, line, name, lines, ceiling))
ordered = sorted(sizes.values())
print("  %d functions, median %d lines, longest %d (%s), ceiling %d" %
      (len(ordered), ordered[len(ordered) // 2], longest[0][1], longest[0][0][2], ceiling))
if not over and longest[0][1] < ceiling:
    print("  the longest is under the ceiling: lower scripts/lint-checks/function_lines to %d" % longest[0][1])
sys.exit(1 if over else 0)
