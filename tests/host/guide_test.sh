#!/usr/bin/env bash
# The host guide cannot drift from the sample hosts: every code block marked
# "<!-- excerpt: FILE -->" must stand in FILE exactly as shown (the samples
# themselves are built and run by consumers_test.sh).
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
