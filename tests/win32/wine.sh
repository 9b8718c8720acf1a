#!/usr/bin/env bash
# Runs Windows test programs under Wine, headless, in a prefix inside the
# build tree.
#
#   wine.sh PREFIX run PROGRAM.exe [ARGS...]
#   wine.sh PREFIX compare MAKE_SAMPLES SAMPLES_DIR TESTDATA_DIR \
#           NATIVE_HOST NATIVE_LIB WINDOWS_HOST WINDOWS_DLL
#       builds the sample files, runs the test host natively and under Wine
#       on every file, and requires the two outputs to be identical.
set -euo pipefail

prefix=$1; shift
mode=$1; shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$prefix/.vantorel-ready" ]; then
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1 || true
  # The null graphics driver: dialogs run without a display.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w
  touch "$prefix/.vantorel-ready"
fi

case $mode in
  run)
    exe=$1; shift
    wine "$exe" "$@"
    ;;
  compare)
    make_samples=$1 samples=$2 testdata=$3 native_host=$4 native_lib=$5 win_host=$6 win_dll=$7
    mkdir -p "$samples"
    "$make_samples" "$samples"
    files=("$samples"/*)
    if [ -d "$testdata" ]; then files+=("$testdata"/*); fi
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    # In batches: a Windows command line holds at most 32767 characters.
    : >"$out/native.txt"
    : >"$out/windows.txt"
    batch=100
    for ((i = 0; i < ${#files[@]}; i += batch)); do
      part=("${files[@]:i:batch}")
      "$native_host" "$native_lib" "${part[@]}" >>"$out/native.txt"
      wine "$win_host" "$win_dll" "${part[@]}" | tr -d '\r' >>"$out/windows.txt"
    done
    if ! diff -u "$out/native.txt" "$out/windows.txt"; then
      echo "wine.sh: the Windows build differs from the native build" >&2
      exit 1
    fi
    echo "wine.sh: ${#files[@]} files, $(wc -l <"$out/native.txt") lines identical"
    ;;
  *)
    echo "wine.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
