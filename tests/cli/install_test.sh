#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses it the way another project
# would: a C program found through find_package(vantorel) and one built with
# pkg-config, plus the installed tool.
#   install_test.sh BUILD_DIR CONSUMER_SOURCE WORK_DIR
set -euo pipefail
build=$1 consumer=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

expected="interface 0x10300, filter 53, TIFF Files (*.TIF)"
check() {  # what the program printed, what it should have
  if [ "$1" != "$2" ]; then
    printf 'expected: %s\n     got: %s\n' "$2" "$1" >&2
    exit 1
  fi
}

# Set up as a user of the package would: no source tree, only the prefix.
export LANG=C
unset LC_ALL LC_MESSAGES

echo "== find_package(vantorel)"
cmake -S "$consumer" -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/with-cmake" >/dev/null
check "$("$work/with-cmake/consumer")" "$expected"

echo "== pkg-config vantorel"
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name vantorel.pc)")
check "$(pkg-config --modversion vantorel)" "$(sed -n 's/^Version: //p' "$PKG_CONFIG_PATH/vantorel.pc")"
# shellcheck disable=SC2046
cc -o "$work/with-pkg-config" "$consumer/consumer.c" $(pkg-config --cflags --libs vantorel)
printf 'II*\0' >"$work/tiny.tif"
LD_LIBRARY_PATH=$(pkg-config --variable=libdir vantorel) "$work/with-pkg-config" "$work/tiny.tif" >"$work/out.txt"
check "$(cat "$work/out.txt")" "$expected
$work/tiny.tif: TIFF"

echo "== the installed tool"
"$prefix/bin/vantorel" --version | grep -q '^vantorel '
check "$("$prefix/bin/vantorel" info "$work/install.log")" "$work/install.log: not a TIFF file"
echo "== the manual page"
page=$prefix/share/man/man1/vantorel.1
[ -f "$page" ] || { echo "no manual page at $page" >&2; exit 1; }
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
grep -q '^NAME' <<<"$rendered" || { echo "man -l does not render it: $rendered" >&2; exit 1; }
grep -q 'vantorel - read TIFF files' <<<"$rendered"
grep -q 'EXIT STATUS' <<<"$rendered"

echo "== the bash completion"
completion=$prefix/share/bash-completion/completions/vantorel
[ -f "$completion" ] || { echo "no completion at $completion" >&2; exit 1; }
complete_words() {  # the words the completion offers for a command line
  bash -c 'shopt -s extglob; source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vantorel; echo "${COMPREPLY[*]}"' \
    _ "$completion" "$@"
}
check "$(complete_words vantorel '')" "info tags convert --help --version"
check "$(complete_words vantorel c)" "convert"
check "$(complete_words vantorel info --)" "--all --json --strict"
check "$(complete_words vantorel tags --s)" "--strict"
check "$(complete_words vantorel convert f.tif --st)" "--strict"

echo "== the installed tool in Russian"
check "$(LANG=ru_RU.UTF-8 "$prefix/bin/vantorel" info "$work/install.log")" "$work/install.log: не файл TIFF"
echo "install test: passed"
