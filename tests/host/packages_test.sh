#!/usr/bin/env bash
# The release packages as scripts/dist makes them from the build trees:
# - the zip holds exactly the Windows tree below, in one folder named after
#   the version, and that tree is what `cmake --install` of the Win32 build
#   lays out, byte for byte;
# - the Debian package holds what `cmake --install` of the native build
#   lays out (at least the files below), under /usr, its manual page and
#   changelog compressed; lintian finds no error in it (when LINTIAN is
#   given); unpacked into a scratch root with dpkg -x, another project
#   builds against it with CMake and with pkg-config, and its tool runs.
#   packages_test.sh SOURCE_DIR WIN32_BUILD NATIVE_BUILD WORK_DIR [LINTIAN]
set -euo pipefail
src=$1 win32=$2 native=$3 work=$4 lintian=${5:-}
rm -rf "$work"
mkdir -p "$work"
"$src/scripts/dist" --builds "$win32" "$native" "$work/dist"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
zip=$work/dist/vantorel-$version-win32.zip
deb=$(echo "$work"/dist/vantorel_"$version"_*.deb)
[ -f "$zip" ] && [ -f "$deb" ]

echo "== the zip"
unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort >"$work/zip.txt"
sed "s|^|vantorel-$version-win32/|" >"$work/zip-expected.txt" <<'LIST'
CHANGELOG.md
LICENSE
README.md
bin/NORVALEX.INI
bin/vantorel-view.exe
bin/vantorel.dll
docs/host-guide.md
include/vantorel.h
lib/libvantorel.dll.a
lib/vantorel.def
lib/vantorel.lib
samples/host/CMakeLists.txt
samples/host/Makefile
samples/host/bind.c
samples/host/convert.c
samples/sample.tif
LIST
diff -u "$work/zip-expected.txt" "$work/zip.txt"
mkdir -p "$work/unzipped"
unzip -q "$zip" -d "$work/unzipped"
cmake --install "$win32" --prefix "$work/win32-install" >/dev/null
diff -r "$work/win32-install" "$work/unzipped/vantorel-$version-win32"
unzipped=$work/unzipped/vantorel-$version-win32
# The README names this version; the changelog has a section for it; the
# viewer's NORVALEX.INI turns extended decoding on and leaves the language
# to the system.
grep -q "^# Vantorel $version for Windows" "$unzipped/README.md"
grep -qx "## $version" "$unzipped/CHANGELOG.md"
tr -d '\r' <"$unzipped/bin/NORVALEX.INI" | grep -v '^;' >"$work/ini.txt"
printf '[DECODING]\nEXTENDED=1\n' | diff -u - "$work/ini.txt"

echo "== the Debian package"
fields=$(dpkg-deb -f "$deb" Package Version Architecture Depends)
grep -qx "Package: vantorel" <<<"$fields"
grep -qx "Version: $version" <<<"$fields"
grep -q "^Depends: .*libpng" <<<"$fields"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v '/$' | LC_ALL=C sort >"$work/deb.txt"
cmake --install "$native" --prefix "$work/native-install/usr" >/dev/null
# The package compresses the manual pages and the changelog.
(cd "$work/native-install" && find . ! -type d | sed 's|^\./||' |
  sed -E 's|^(usr/share/man/man[1-9]/.*\.[1-9])$|\1.gz|; s|^(usr/share/doc/vantorel/changelog)$|\1.gz|' |
  LC_ALL=C sort) >"$work/deb-expected.txt"
diff -u "$work/deb-expected.txt" "$work/deb.txt"
for f in usr/bin/vantorel usr/include/vantorel.h usr/include/vantorel_posix.h usr/lib/libvantorel.so \
  "usr/lib/libvantorel.so.$version" usr/lib/pkgconfig/vantorel.pc usr/lib/cmake/vantorel/vantorelConfig.cmake \
  usr/share/doc/vantorel/copyright usr/share/doc/vantorel/changelog.gz usr/share/doc/vantorel/json.md \
  usr/share/doc/vantorel/host-guide.md usr/share/man/man1/vantorel.1.gz; do
  grep -qx "$f" "$work/deb.txt" || { echo "packages_test: the package lacks $f" >&2; exit 1; }
done

# The control files: the shlibs entry of the library, the ldconfig trigger.
dpkg-deb -e "$deb" "$work/control"
grep -qx "libvantorel 0 vantorel (>= $version)" "$work/control/shlibs"
grep -qx "activate-noawait ldconfig" "$work/control/triggers"
grep -qE '^Maintainer: [^<]+ <[^@ ]+@[^> ]+>$' <<<"$(dpkg-deb -f "$deb" Maintainer | sed 's/^/Maintainer: /')"

root=$work/root
dpkg -x "$deb" "$root"
# The changelog's version is the package's.
gzip -dc "$root/usr/share/doc/vantorel/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ]

if [ -n "$lintian" ]; then
  echo "== lintian"
  # Errors fail; warnings are shown (the library and the tool share one
  # package, which lintian would split).
  "$lintian" --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' | tee "$work/lintian.txt"
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "packages_test: lintian reports errors" >&2; exit 1; }
else
  echo "== lintian: not installed, not run"
fi
export LANG=C
unset LC_ALL LC_MESSAGES
expected="interface 0x10300, filter 53, TIFF Files (*.TIF)
$src/samples/sample.tif: TIFF"
cmake -S "$src/tests/cli/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer" >/dev/null
[ "$(LD_LIBRARY_PATH=$root/usr/lib "$work/consumer/consumer" "$src/samples/sample.tif")" = "$expected" ]
export PKG_CONFIG_PATH=$root/usr/lib/pkgconfig
# shellcheck disable=SC2046
cc -o "$work/with-pkg-config" "$src/tests/cli/consumer/consumer.c" $(pkg-config --cflags --libs vantorel)
[ "$(LD_LIBRARY_PATH=$root/usr/lib "$work/with-pkg-config" "$src/samples/sample.tif")" = "$expected" ]
"$root/usr/bin/vantorel" info "$src/samples/sample.tif" | grep -q '3 images'
echo "packages_test: passed"
