#!/usr/bin/env bash
# Runs Windows test programs under Wine, headless, in a prefix inside the
# build tree.
#
#   wine.sh PREFIX run PROGRAM.exe [ARGS...]
#   wine.sh PREFIX compare MAKE_SAMPLES SAMPLES_DIR TESTDATA_DIRS \
#           NATIVE_HOST NATIVE_LIB WINDOWS_HOST WINDOWS_DLL
#       builds the sample files, runs the test host natively and under Wine
#       on every file (those of TESTDATA_DIRS, folders joined by colons, too),
#       and requires the two outputs to be identical: once in
#       English (the C locale, no INI file), once in Russian (both hosts
#       copied into a folder with NORVALEX.INI forcing language 25), and
#       once with extended decoding (NORVALEX.INI turning it on).
#
# The filter hands out text in the ANSI code page: UTF-8 on Linux, and
# under Wine the code page of the locale. The Russian run therefore gives
# Wine the ru_RU.UTF-8 locale (code page 1251, which holds the Cyrillic
# texts); the test host prints every text the filter hands out converted
# from its ANSI code page to UTF-8, so the two outputs compare byte for
# byte while each build keeps its own code page.
set -euo pipefail

prefix=$1; shift
mode=$1; shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No debugger: a program that crashes ends at once with a failure instead
# of waiting for one.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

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
    IFS=: read -ra folders <<<"$testdata"
    for folder in "${folders[@]}"; do
      if [ -d "$folder" ]; then files+=("$folder"/*); fi
    done
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    unset LANG LC_MESSAGES
    # English: the hosts where they were built, beside no INI file.
    # Runs both hosts on every file into OUT-native.txt and OUT-windows.txt,
    # in batches: a Windows command line holds at most 32767 characters.
    #   run_hosts OUT NATIVE_HOST WINDOWS_HOST WINDOWS_LOCALE
    run_hosts() {
      : >"$1-native.txt"
      : >"$1-windows.txt"
      local i batch=100
      for ((i = 0; i < ${#files[@]}; i += batch)); do
        local part=("${files[@]:i:batch}")
        LC_ALL=C.UTF-8 "$2" "$native_lib" "${part[@]}" >>"$1-native.txt"
        LC_ALL=$4 wine "$3" "$win_dll" "${part[@]}" | tr -d '\r' >>"$1-windows.txt"
      done
    }
    run_hosts "$out/en" "$native_host" "$win_host" C.UTF-8
    mv "$out/en-native.txt" "$out/native.txt"
    mv "$out/en-windows.txt" "$out/windows.txt"
    if ! diff -u "$out/native.txt" "$out/windows.txt"; then
      echo "wine.sh: the Windows build differs from the native build" >&2
      exit 1
    fi
    echo "wine.sh: ${#files[@]} files, $(wc -l <"$out/native.txt") lines identical (English)"
    # Russian: each host in a folder of its own with NORVALEX.INI beside it.
    mkdir -p "$out/ini"
    cp "$native_host" "$out/ini/testhost"
    cp "$win_host" "$out/ini/testhost.exe"
    printf '[FORCELANGUAGE]\r\nLANGUAGE=25\r\n' >"$out/ini/NORVALEX.INI"
    run_hosts "$out/ru" "$out/ini/testhost" "$out/ini/testhost.exe" ru_RU.UTF-8
    mv "$out/ru-native.txt" "$out/native-ru.txt"
    mv "$out/ru-windows.txt" "$out/windows-ru.txt"
    # "Файлы TIFF" in UTF-8: the record really is in Russian.
    if ! grep -q 'type D0A4D0B0D0B9D0BBD18B2054494646$' "$out/native-ru.txt"; then
      echo "wine.sh: the INI file did not choose Russian" >&2
      exit 1
    fi
    if ! diff -u "$out/native-ru.txt" "$out/windows-ru.txt"; then
      echo "wine.sh: the Windows build differs from the native build in Russian" >&2
      exit 1
    fi
    echo "wine.sh: ${#files[@]} files, $(wc -l <"$out/native-ru.txt") lines identical (Russian)"
    # Extended decoding: each host in a folder of its own whose NORVALEX.INI
    # turns it on.
    mkdir -p "$out/extended"
    cp "$native_host" "$out/extended/testhost"
    cp "$win_host" "$out/extended/testhost.exe"
    printf '[DECODING]\r\nEXTENDED=1\r\n' >"$out/extended/NORVALEX.INI"
    run_hosts "$out/ext" "$out/extended/testhost" "$out/extended/testhost.exe" C.UTF-8
    if ! diff -u "$out/ext-native.txt" "$out/ext-windows.txt"; then
      echo "wine.sh: the Windows build differs from the native build with extended decoding" >&2
      exit 1
    fi
    echo "wine.sh: ${#files[@]} files, $(wc -l <"$out/ext-native.txt") lines identical (extended decoding)"
    ;;
  *)
    echo "wine.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
