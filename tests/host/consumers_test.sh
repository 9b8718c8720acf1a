#!/usr/bin/env bash
# The Windows release tree used as a host programmer uses it: installed from
# the Win32 build, the DLL imports system DLLs only and exports the names and
# ordinals of the .def, undecorated; the sample hosts are compiled against its header and
# linked against its import libraries alone, once with mingw-w64
# (-lvantorel) and once for the Microsoft target (clang, lld-link,
# vantorel.lib); run under Wine beside the DLL, they must deliver the rows
# the native build delivers, and describe and refuse files alike. The
# samples' own build files in the tree (the Makefile for mingw-w64, the
# CMake project) build them there as a host programmer would, and those
# builds deliver the same. convert opens its file with CreateFileW, bind
# with _lopen: the filter reads either handle.
#   consumers_test.sh WIN32_BUILD NATIVE_BUILD SOURCE_DIR CLI WORK_DIR
set -euo pipefail
win32=$1 native=$2 src=$3 cli=$4 work=$5
wine_sh=$src/tests/win32/wine.sh
prefix=$native/wineprefix
rm -rf "$work"
mkdir -p "$work"
pkg=$work/pkg
cmake --install "$win32" --prefix "$pkg" >/dev/null
hosts=$pkg/samples/host

echo "== the DLL: system imports only, the exports undecorated at their ordinals"
dll_info=$(i686-w64-mingw32-objdump -p "$pkg/bin/vantorel.dll")
imports=$(sed -n 's/^\tDLL Name: //p' <<<"$dll_info" | tr 'A-Z' 'a-z' | LC_ALL=C sort | tr '\n' ' ')
if [ "$imports" != "gdi32.dll kernel32.dll msvcrt.dll user32.dll " ]; then
  echo "consumers_test: vantorel.dll imports $imports" >&2
  exit 1
fi
# "[   3] RDCheckFile" in the name table is ordinal 4 (base 1); the .def
# names it "RDCheckFile@8 @4".
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *\([0-9]*\)\] \(.*\)$/\2 \1/p' <<<"$dll_info" |
  awk '{print $1, $2 + 1}' | LC_ALL=C sort)
wanted=$(sed -n 's/^ *\([A-Za-z]*\)@[0-9]* *@\([0-9]*\)$/\1 \2/p' "$pkg/lib/vantorel.def" | LC_ALL=C sort)
[ "$(wc -l <<<"$wanted")" -eq 13 ]
diff -u <(echo "$wanted") <(echo "$exports")
warn=(-Wall -Wextra -Werror -I"$pkg/include")

echo "== mingw-w64: -lvantorel"
for p in convert bind; do
  i686-w64-mingw32-gcc -std=c99 "${warn[@]}" -o "$work/$p-mingw.exe" "$hosts/$p.c" -L"$pkg/lib" -lvantorel
done
# The sample that links the import library names vantorel.dll in its imports.
imports=$(i686-w64-mingw32-objdump -p "$work/convert-mingw.exe")
grep -q 'DLL Name: vantorel.dll' <<<"$imports"

echo "== an import library rebuilt from the .def, as the guide shows"
# With -k (--kill-at) the decorated names the compiler asks for map to the
# DLL's plain exports; without it the library names RDReadBand@8, which the
# DLL lacks, and the program fails to start.
mkdir -p "$work/def"
i686-w64-mingw32-dlltool -k -d "$pkg/lib/vantorel.def" -D vantorel.dll -l "$work/def/libvantorel.dll.a"
i686-w64-mingw32-dlltool -d "$pkg/lib/vantorel.def" -D vantorel.dll -l "$work/def/libvantorel-no-k.dll.a"
i686-w64-mingw32-gcc -std=c99 "${warn[@]}" -o "$work/def/convert.exe" "$hosts/convert.c" "$work/def/libvantorel.dll.a"
i686-w64-mingw32-gcc -std=c99 "${warn[@]}" -o "$work/def/convert-no-k.exe" "$hosts/convert.c" \
  "$work/def/libvantorel-no-k.dll.a"
cp "$pkg/bin/vantorel.dll" "$work/def/"

echo "== the samples' Makefile (mingw-w64) and CMake project, in the installed tree"
mkdir -p "$work/make"
before=$(cd "$pkg" && find . | LC_ALL=C sort)
make -s -C "$hosts" CC=i686-w64-mingw32-gcc OUT="$work/make" CFLAGS="-std=c99 -O2 -Wall -Wextra -Werror"
cmake -S "$hosts" -B "$work/cmake" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=i686-w64-mingw32-gcc \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake" >/dev/null
for built in make cmake; do
  for f in convert.exe bind.exe vantorel.dll; do
    [ -f "$work/$built/$f" ] || { echo "consumers_test: the $built build made no $f" >&2; exit 1; }
  done
done
# Nothing was written into the tree itself.
[ "$(cd "$pkg" && find . | LC_ALL=C sort)" = "$before" ] ||
  { echo "consumers_test: the samples' build wrote into the tree" >&2; exit 1; }

echo "== Microsoft target: clang and lld-link with vantorel.lib"
# No Windows SDK here: the system headers are mingw-w64's, in the GNU dialect
# they are written for; the system's import libraries are mingw-w64's too.
msvc=(clang --target=i686-pc-windows-msvc -fgnuc-version=4.2.1 -D_X86_ -D__USE_MINGW_ANSI_STDIO=0
  -isystem /usr/i686-w64-mingw32/include -std=c99 "${warn[@]}")
"${msvc[@]}" -c "$src/tests/host/msvc_start.c" -o "$work/start.obj"
for p in convert bind; do
  "${msvc[@]}" -c "$hosts/$p.c" -o "$work/$p.obj"
  lld-link /nologo /subsystem:console /entry:Start /nodefaultlib /safeseh:no /out:"$work/$p-msvc.exe" \
    "$work/$p.obj" "$work/start.obj" "$pkg/lib/vantorel.lib" \
    /libpath:/usr/i686-w64-mingw32/lib libmsvcrt.a libkernel32.a
done

echo "== native: libvantorel.so"
cc -std=c99 -Wall -Wextra -Werror -I"$src/include" -o "$work/convert-native" "$hosts/convert.c" \
  -L"$native" -lvantorel -Wl,-rpath,"$native"

cp "$pkg/bin/vantorel.dll" "$work/"
winpath() { echo "Z:${1//\//\\}"; }
run_wine() { bash "$wine_sh" "$prefix" run "$@" | tr -d '\r'; }

sample=$pkg/samples/sample.tif
for image in 0 1 2; do
  "$cli" convert "$sample" --image "$image" --raw -o "$work/cli-$image.raw"
  "$work/convert-native" "$sample" "$image" "$work/native-$image.raw" >"$work/native-$image.txt"
  for kind in mingw msvc; do
    run_wine "$work/convert-$kind.exe" "$(winpath "$sample")" "$image" "$(winpath "$work/$kind-$image.raw")" \
      >"$work/$kind-$image.txt"
    sed -i 's/^Z:.*: /FILE: /' "$work/$kind-$image.txt"
    sed 's/^\/.*: /FILE: /' "$work/native-$image.txt" | diff -u - "$work/$kind-$image.txt"
    cmp "$work/cli-$image.raw" "$work/$kind-$image.raw"
  done
  cmp "$work/cli-$image.raw" "$work/native-$image.raw"
  for built in make cmake def; do
    run_wine "$work/$built/convert.exe" "$(winpath "$sample")" "$image" "$(winpath "$work/$built-$image.raw")" >/dev/null
    cmp "$work/cli-$image.raw" "$work/$built-$image.raw"
  done
  echo "image $image: $(stat -c %s "$work/cli-$image.raw") bytes, the same rows from all hosts"
done

if run_wine "$work/def/convert-no-k.exe" "$(winpath "$sample")" 0 "$(winpath "$work/no-k.raw")" >/dev/null 2>&1; then
  echo "consumers_test: a host linked to an import library made without -k ran" >&2
  exit 1
fi
echo "without -k: the host does not start, as the guide says"

# A refused file: the filter's message, from the DLL, through both hosts.
printf 'not a TIFF file\n' >"$work/text.tif"
for kind in mingw msvc; do
  if run_wine "$work/convert-$kind.exe" "$(winpath "$work/text.tif")" 0 "$(winpath "$work/x.raw")" \
    2>"$work/refused-$kind.txt"; then
    echo "consumers_test: convert-$kind accepted a text file" >&2
    exit 1
  fi
  [ "$(tr -d '\r' <"$work/refused-$kind.txt")" = "$(winpath "$work/text.tif"): not a TIFF file" ]
  run_wine "$work/bind-$kind.exe" "$(winpath "$sample")" "$(winpath "$work/text.tif")" >"$work/bind-$kind.txt"
done
diff -u "$work/bind-mingw.txt" "$work/bind-msvc.txt"
for built in make cmake; do
  (cd "$work/$built" && run_wine bind.exe "$(winpath "$sample")" "$(winpath "$work/text.tif")") >"$work/bind-$built.txt"
  diff -u "$work/bind-mingw.txt" "$work/bind-$built.txt"
done
expected="TIFF Import Filter: TIFF Files (*.TIF), interface 10300
$(winpath "$sample")
  3 images
  image 0: 96 x 64, kind 3, 24 colour bits, TIFF PackBits
  image 1: 64 x 48, kind 2, 4 colour bits, TIFF 
  image 2: 64 x 48, kind 0, 1 colour bits, TIFF PackBits
$(winpath "$work/text.tif")
  not a TIFF file"
if [ "$(cat "$work/bind-mingw.txt")" != "$expected" ]; then
  printf 'consumers_test: bind printed\n%s\nexpected\n%s\n' "$(cat "$work/bind-mingw.txt")" "$expected" >&2
  exit 1
fi
# Texts come in the ANSI code page: Russian forced by NORVALEX.INI reads
# right under code page 1251 and comes out as question marks under 1252.
mkdir -p "$work/ru"
cp "$work/bind-mingw.exe" "$pkg/bin/vantorel.dll" "$work/ru/"
printf '[FORCELANGUAGE]\r\nLANGUAGE=25\r\n' >"$work/ru/NORVALEX.INI"
first_line() { (cd "$work/ru" && LC_ALL=$1 LANG=$1 run_wine bind-mingw.exe) | head -1; }
for want in "ru_RU.UTF-8 Модуль чтения TIFF: Файлы TIFF (*.TIF), interface 10300" \
  "en_US.UTF-8 ?????? ?????? TIFF: ????? TIFF (*.TIF), interface 10300"; do
  got=$(first_line "${want%% *}" | iconv -f cp1251 -t utf-8)
  [ "$got" = "${want#* }" ] || { echo "consumers_test: under ${want%% *} bind printed '$got'" >&2; exit 1; }
done
echo "Russian: code page 1251 holds it, 1252 gives question marks"
echo "consumers_test: passed"
