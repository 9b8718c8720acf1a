#!/usr/bin/env bash
# The viewer in a real window: Xvfb on a free display, Wine with its X11
# driver in a prefix of its own. First the program's resources (icon,
# manifest, version). vantorel-view opens the sample, and
# viewer_window_test.exe finds its main window and checks it: fitted and at
# 100 %, PageDown and PageUp, the second image from the menu, the tag
# dialog, the About boxes; a file dropped on the window opens; a screenshot
# of the display is kept in WORK_DIR/screen.png, and the window is closed:
# the viewer must end with status 0. A large image at 100 % scrolls
# (screen-large.png). Then a file that is not TIFF: the
# viewer says so, and closes as cleanly. Last, a viewer beside a
# NORVALEX.INI choosing Russian: its window in Russian (screen-russian.png).
#   viewer_window_test.sh WIN32_BUILD WINE_PREFIX SOURCE_DIR WORK_DIR
set -euo pipefail
win32=$1 prefix=$2 src=$3 work=$4
rm -rf "$work"
mkdir -p "$work/bin"

# A display of our own: the first free one from 57 on.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb=
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
}
trap cleanup EXIT
for n in $(seq 57 120); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$xvfb" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
    echo "$n" >"$work/display"
    break
  fi
  wait "$xvfb" 2>/dev/null || true
  xvfb=
done
[ -n "$xvfb" ] || { echo "viewer_window_test: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")
echo "== display $DISPLAY"

if [ ! -f "$prefix/.vantorel-ready" ]; then
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  touch "$prefix/.vantorel-ready"
fi

# As a user has it: the viewer beside the DLL, a TIFF file elsewhere.
cp "$win32/vantorel-view.exe" "$win32/vantorel.dll" "$work/bin/"
cp "$src/samples/sample.tif" "$work/"
cp "$src/samples/sample.tif" "$work/dropped.tif"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win32/CMakeCache.txt")
probe=$win32/tests/win32/viewer_window_test.exe
run_probe() { wine "$probe" "$@" | tr -d '\r'; }
winpath() { echo "Z:${1//\//\\}"; }
run_probe resources "$(winpath "$work/bin/vantorel-view.exe")" "$version"
wine "$work/bin/vantorel-view.exe" "$(winpath "$work/sample.tif")" >"$work/viewer.log" 2>&1 &
viewer=$!
run_probe find sample.tif 3 "96 x 64, 24-bit RGB, PackBits" "64 x 48, 4-bit palette, uncompressed" "$version"
import -window root "$work/screen.png"
run_probe drop "$(winpath "$work/dropped.tif")" dropped.tif 3
run_probe close
wait "$viewer"

echo "== an image larger than the window, at 100 %"
# A vertical gradient, so that each row differs from the one a page below.
convert -size 1200x900 gradient:navy-orange -depth 8 -compress none "$work/large.tif"
wine "$work/bin/vantorel-view.exe" "$(winpath "$work/large.tif")" >"$work/viewer-large.log" 2>&1 &
viewer=$!
run_probe scrolls large.tif
import -window root "$work/screen-large.png"
run_probe close
wait "$viewer"

echo "== a file the filter refuses"
printf 'not a TIFF file\n' >"$work/text.tif"
wine "$work/bin/vantorel-view.exe" "Z:${work//\//\\}\\text.tif" >"$work/viewer-refused.log" 2>&1 &
viewer=$!
run_probe refused "Not a TIFF file"
run_probe close
wait "$viewer"

echo "== the filter chose Russian (NORVALEX.INI beside the viewer)"
mkdir -p "$work/ru"
cp "$work/bin/vantorel-view.exe" "$work/bin/vantorel.dll" "$work/ru/"
printf '[FORCELANGUAGE]\r\nLANGUAGE=25\r\n' >"$work/ru/NORVALEX.INI"
wine "$work/ru/vantorel-view.exe" "$(winpath "$work/sample.tif")" >"$work/viewer-russian.log" 2>&1 &
viewer=$!
run_probe russian sample.tif 3 "96 x 64, 24 бит, RGB, PackBits"
import -window root "$work/screen-russian.png"
run_probe close
wait "$viewer"
echo "viewer_window_test: passed (screenshots $work/screen.png, $work/screen-large.png, $work/screen-russian.png)"
