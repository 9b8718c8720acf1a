#!/usr/bin/env bash
# The host guide cannot drift from the sample hosts: every code block marked
# "<!-- excerpt: FILE -->" must stand in FILE exactly as shown (the samples
# themselves are built and run by consumers_test.sh). Nor from the header:
# the record tables after "`RECORD`, in order (offsets for the 32-bit
# build)" list every field at its offset, in order, and "The record is N
# bytes (`sizeof(RECORD)`)" gives its size; both are compiled as static
# assertions for a 32-bit target.
#   guide_test.sh SOURCE_DIR
set -euo pipefail
src=$1
guide=$src/docs/host-guide.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Splits the guide into one file per excerpt: NAME holds the sample's path,
# NAME.c the block.
awk -v dir="$work" '
  /^<!-- excerpt: .* -->$/ { n++; sub(/^<!-- excerpt: /, ""); sub(/ -->$/, ""); print > (dir "/" n); close(dir "/" n); want = 1; next }
  want && /^```c$/ { inside = 1; want = 0; next }
  inside && /^```$/ { inside = 0; next }
  inside { print > (dir "/" n ".c") }
' "$guide"
count=0
for name in "$work"/*.c; do
  [ -e "$name" ] || break
  sample=$src/$(cat "${name%.c}")
  [ -f "$sample" ] || { echo "guide_test: no such sample $sample" >&2; exit 1; }
  # The block is a run of consecutive lines of the sample.
  if ! awk 'NR == FNR { block[++n] = $0; next }
            { line[++m] = $0 }
            END { for (i = 1; i + n - 1 <= m; i++) { for (j = 1; j <= n && line[i + j - 1] == block[j]; j++); if (j > n) exit 0 } exit 1 }' \
    "$name" "$sample"; then
    echo "guide_test: an excerpt of $(cat "${name%.c}") in the guide differs from the file:" >&2
    head -3 "$name" >&2
    exit 1
  fi
  count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "guide_test: the guide shows no excerpts" >&2; exit 1; }
echo "guide_test: $count excerpts stand in their samples"

# The record tables as assertions: each row's first field at its offset,
# each row's offset above the previous one, and every field of the header's
# record in the table.
awk '
  BEGIN { print "#include <stddef.h>\n#include \"vantorel.h\"\n#define A(e) _Static_assert(e, #e);" }
  /^`[A-Za-z]+`, .*in order \(offsets for the 32-bit/ { record = $1; gsub(/[`,]/, "", record); rows = 0; next }
  record != "" && /^\| [0-9]+ \| `[A-Za-z0-9]+`/ {
    split($0, cell, "|"); offset = cell[2] + 0; field = cell[3]
    sub(/^ *`/, "", field); sub(/`.*$/, "", field)
    print "A(offsetof(" record ", " field ") == " offset ")"
    fields[record] = fields[record] " " field; rows++; next
  }
  record != "" && /^\|/ { next }
  record != "" && rows > 0 { record = "" }
  /The record is [0-9]+ bytes \(`sizeof\([A-Za-z]+\)`\)/ {
    match($0, /The record is [0-9]+ bytes \(`sizeof\([A-Za-z]+\)`\)/); t = substr($0, RSTART, RLENGTH)
    n = t; sub(/^The record is /, "", n); sub(/ bytes.*/, "", n)
    r = t; sub(/.*sizeof\(/, "", r); sub(/\).*/, "", r)
    print "A(sizeof(" r ") == " n ")"; sized[r] = 1
  }
  END { for (r in fields) { print "/* " r ":" fields[r] " */"; if (!(r in sized)) print "#error no size for " r } }
' "$guide" >"$work/records.c"
for r in RDConvRecord ConvDllInfo RDImageInfo; do
  grep -q "^/\* $r:" "$work/records.c" || { echo "guide_test: no offset table for $r" >&2; exit 1; }
  # Every field the header declares for the record, in the table's order.
  header_fields=$(awk -v r="$r" '
    $0 ~ "^typedef struct " r " \\{" { inside = 1; next }
    inside && /^}/ { exit }
    inside { line = $0; sub(/\/\*.*$/, "", line); sub(/;.*$/, "", line); sub(/\[.*$/, "", line)
             n = split(line, w, /[ \t*]+/); if (n >= 2 && w[n] != "") printf " %s", w[n] }
  ' "$src/include/vantorel.h")
  table_fields=$(sed -n "s|^/\* $r:\(.*\) \*/\$|\1|p" "$work/records.c")
  # A table row may name several fields (`a`, `b`): only its first is listed,
  # so the table's names must appear in the header's order.
  if ! awk -v h="$header_fields" -v t="$table_fields" 'BEGIN {
      nh = split(h, hw, " "); nt = split(t, tw, " "); j = 1
      for (i = 1; i <= nt; i++) { while (j <= nh && hw[j] != tw[i]) j++; if (j > nh) exit 1; j++ }
      exit 0 }'; then
    echo "guide_test: the $r table ($table_fields) is not in the header's order ($header_fields)" >&2
    exit 1
  fi
done
compiler=
for c in i686-w64-mingw32-gcc "gcc -m32" "clang --target=i686-linux-gnu"; do
  # shellcheck disable=SC2086
  if echo 'int x;' | $c -std=c11 -fsyntax-only -x c - 2>/dev/null; then compiler=$c; break; fi
done
[ -n "$compiler" ] || { echo "guide_test: no compiler for a 32-bit target" >&2; exit 1; }
# shellcheck disable=SC2086
if ! $compiler -std=c11 -fsyntax-only -I"$src/include" "$work/records.c"; then
  echo "guide_test: the guide's record offsets or sizes differ from the header ($compiler)" >&2
  exit 1
fi
echo "guide_test: $(grep -c '^A(' "$work/records.c") offsets and sizes of the records agree with the header"
