#!/usr/bin/env bash
# The build scripts' job count and the packing subset of scripts/setup:
# scripts/build passes -j N, --jobs=N or VT_JOBS to every build it runs
# (every core without either) and refuses a count that is not a whole
# number from 1 before building anything; scripts/test refuses it too.
# scripts/setup dist lists what packing needs and none of the test
# machinery. cmake is replaced by a stand-in that records its arguments.
#   scripts_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1 work=$2
rm -rf "$work"
mkdir -p "$work/bin"
cat >"$work/bin/cmake" <<STUB
#!/bin/sh
echo "\$*" >>"$work/cmake.log"
STUB
chmod +x "$work/bin/cmake"
export PATH=$work/bin:$PATH
unset VT_JOBS

builds() {  # the -j of each `cmake --build` the command ran
  rm -f "$work/cmake.log"
  "$@" >/dev/null
  sed -n 's/^--build --preset \([a-z0-9]*\) -j \(.*\)$/\1 \2/p' "$work/cmake.log" | tr '\n' ' '
}
check() {  # what, wanted, got
  if [ "$2" != "$3" ]; then
    echo "scripts_test: $1: wanted '$2', got '$3'" >&2
    exit 1
  fi
  echo "ok   $1: $3"
}
cores=$(nproc)
check "-j 3" "native 3 " "$(builds "$src/scripts/build" -j 3 native)"
check "-j3, two presets" "win32 3 native 3 " "$(builds "$src/scripts/build" -j3 win32 native)"
check "--jobs=5" "sanitize 5 " "$(builds "$src/scripts/build" --jobs=5 sanitize)"
check "VT_JOBS=2" "native 2 " "$(VT_JOBS=2 builds "$src/scripts/build" native)"
check "-j over VT_JOBS" "native 4 " "$(VT_JOBS=2 builds "$src/scripts/build" -j 4 native)"
check "neither: every core" "win32 $cores native $cores " "$(builds "$src/scripts/build")"

for bad in "-j 0" "-j x" "-j" "--jobs=-1"; do
  rm -f "$work/cmake.log"
  # shellcheck disable=SC2086
  if "$src/scripts/build" $bad native >/dev/null 2>&1; then
    echo "scripts_test: scripts/build $bad was taken" >&2
    exit 1
  fi
  [ ! -e "$work/cmake.log" ] || { echo "scripts_test: scripts/build $bad ran cmake" >&2; exit 1; }
  if VT_JOBS=${bad#-j } "$src/scripts/test" >/dev/null 2>&1 && [ "$bad" != "-j" ]; then
    echo "scripts_test: scripts/test with VT_JOBS='${bad#-j }' was taken" >&2
    exit 1
  fi
  echo "ok   refused: $bad"
done
if "$src/scripts/test" -j 0 >/dev/null 2>&1; then echo "scripts_test: scripts/test -j 0 was taken" >&2; exit 1; fi
[ ! -e "$work/cmake.log" ] || { echo "scripts_test: scripts/test -j 0 ran cmake" >&2; exit 1; }

echo "== scripts/setup dist"
dist=$("$src/scripts/setup" --list dist)
for p in build-essential cmake libpng-dev gettext g++-mingw-w64-i686 binutils-mingw-w64-i686 llvm zip file; do
  grep -qx "$p" <<<"$dist" || { echo "scripts_test: setup dist lacks $p" >&2; exit 1; }
done
for p in wine wine32:i386 valgrind xvfb imagemagick libgtest-dev libtiff-dev clang lintian; do
  if grep -qx "$p" <<<"$dist"; then echo "scripts_test: setup dist installs $p" >&2; exit 1; fi
done
# Everything the packing needs is also in the full set.
full=$("$src/scripts/setup" --list)
while read -r p; do grep -qx "$p" <<<"$full" || { echo "scripts_test: $p only in dist" >&2; exit 1; }; done <<<"$dist"
echo "scripts_test: passed"
