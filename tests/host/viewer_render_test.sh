#!/usr/bin/env bash
# The viewer's rendering path without a window: vantorel-view --render under
# Wine writes an image as a BMP file, which must hold exactly the rows and
# the header the native tool reports for it (bmp_check). The images: the
# three of the sample (RGB, 4-bit palette, bilevel), and from the generated
# samples an 8-bit palette, a 4-bit grey, a bilevel image of an odd width (rows
# padded in the DIB), a subsampled YCbCr one in planes and tiles, and a CMYK
# one in tiles. A refused file ends with status 1 and the filter's message,
# a file that is not TIFF with "Not a TIFF file".
#   viewer_render_test.sh WIN32_BUILD WINE_PREFIX SOURCE_DIR CLI BMP_CHECK MAKE_SAMPLES WORK_DIR
set -euo pipefail
win32=$1 prefix=$2 src=$3 cli=$4 bmp_check=$5 make_samples=$6 work=$7
rm -rf "$work"
mkdir -p "$work/samples"
"$make_samples" "$work/samples" >/dev/null
winpath() { echo "Z:${1//\//\\}"; }
render() { bash "$src/tests/win32/wine.sh" "$prefix" run "$win32/vantorel-view.exe" --render "$@"; }
json_field() { sed -n "s/.*\"$2\": \\([0-9]*\\).*/\\1/p" "$1"; }

first() {  # the first generated sample matching a pattern
  local match=("$work"/samples/$1)
  [ -e "${match[0]}" ] || { echo "viewer_render_test: no sample $1" >&2; exit 1; }
  echo "${match[0]}"
}
cases=(
  "$src/samples/sample.tif 0" "$src/samples/sample.tif 1" "$src/samples/sample.tif 2"
  "$(first 'interop-palette8-none-chunky-rps1-37x23-*.tif') 0"
  "$(first 'interop-grey4-white0-packbits-chunky-rps1-37x23-*.tif') 0"
  "$(first 'interop-bilevel-white0-none-chunky-rps1-37x23-*.tif') 0"
  "$(first 'interop-ycbcr21-*-planar-tile*-101x67-*.tif') 0"
  "$(first 'interop-cmyk-lzw-chunky-tile*.tif') 0"
)
n=0
for c in "${cases[@]}"; do
  read -r file image <<<"$c"
  [ -f "$file" ] || exit 1  # first() said which sample is missing
  out=$work/case-$n
  n=$((n + 1))
  "$cli" convert "$file" --image "$image" --raw --json -o "$out.raw" >"$out.json"
  render "$(winpath "$file")" "$image" "$(winpath "$out.bmp")"
  palette=$(sed -n 's/.*"palette": \[\(.*\)\].*/\1/p' "$out.json" | tr -c '0-9' ' ')
  # shellcheck disable=SC2086
  "$bmp_check" "$out.bmp" "$out.raw" "$(json_field "$out.json" width)" "$(json_field "$out.json" height)" \
    "$(json_field "$out.json" imageType)" "$(json_field "$out.json" bitsPerPixel)" \
    "$(json_field "$out.json" rowBytes)" $palette
done

# A file the filter refuses in every mode (Photometric 9): no BMP,
# the filter's message.
refused=$(first 'interop-refused-photometric9.tif')
if render "$(winpath "$refused")" 0 "$(winpath "$work/refused.bmp")" 2>"$work/refused.txt"; then
  echo "viewer_render_test: a refused file was rendered" >&2
  exit 1
fi
# The same message as the tool's ("vantorel: FILE: MESSAGE").
if "$cli" convert "$refused" --raw -o "$work/refused.raw" 2>"$work/refused-cli.txt"; then exit 1; fi
message=$(cat "$work/refused-cli.txt")
message=${message##*: }
grep -qxF "$message: $(winpath "$refused")" <<<"$(tr -d '\r' <"$work/refused.txt")"
[ ! -e "$work/refused.bmp" ]
# A file that is not TIFF: the viewer's own words, since the filter has none.
printf 'not a TIFF file\n' >"$work/text.tif"
if render "$(winpath "$work/text.tif")" 0 "$(winpath "$work/text.bmp")" 2>"$work/text.txt"; then exit 1; fi
[ "$(tr -d '\r' <"$work/text.txt")" = "Not a TIFF file: $(winpath "$work/text.tif")" ]
echo "viewer_render_test: $n images equal to the delivered rows"
