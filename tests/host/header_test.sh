#!/usr/bin/env bash
# Compiles include/vantorel.h the ways a host may: C89, C99, C11 and C++ with
# gcc and clang natively, with mingw-w64 for Win32, and with clang for the
# Microsoft target; warnings on, as errors. The 32-bit builds also check the
# record offsets (the static assertions need C11 or C++11).
#   header_test.sh INCLUDE_DIR SOURCE WORK_DIR
set -euo pipefail
include=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work/moved"
cp "$source" "$work/check.c"
cp "$source" "$work/check.cpp"
warn=(-Wall -Wextra -Werror -pedantic -I"$include" -c)
ran=0
try() {  # compiler and flags; the source is the last argument
  echo "== $*"
  "$@" "${warn[@]}" -o "$work/out.o"
  ran=$((ran + 1))
}
for std in c89 c99 c11; do
  try gcc -std=$std "$work/check.c"
  try clang -std=$std "$work/check.c"
  try i686-w64-mingw32-gcc -std=$std "$work/check.c"
  try clang --target=i686-pc-windows-msvc -std=$std "$work/check.c"
done
for std in c++98 c++11 c++17; do
  try g++ -std=$std "$work/check.cpp"
  try clang++ -std=$std "$work/check.cpp"
  try i686-w64-mingw32-g++ -std=$std "$work/check.cpp"
  try clang++ --target=i686-pc-windows-msvc -std=$std "$work/check.cpp"
done
# The offsets really are checked in the 32-bit builds: a record that moves
# must not compile.
sed 's/uint32_t fileHandle;/uint32_t fileHandle; uint8_t moved;/' "$include/vantorel.h" >"$work/moved/vantorel.h"
if i686-w64-mingw32-gcc -std=c11 -I"$work/moved" -c "$work/check.c" -o "$work/out.o" 2>/dev/null; then
  echo "header_test: a moved field went unnoticed" >&2
  exit 1
fi
echo "header_test: $ran compilations passed"
