#!/bin/sh
# Renders the PNG application icons from the SVG one. Run it after changing the
# SVG and commit the result: the build uses the committed PNG files as they are.
# Needs rsvg-convert (Debian package librsvg2-bin) or, failing that, ImageMagick.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
svg="$here/icons/hicolor/scalable/apps/org.vantrel.Vantrel.svg"

for size in 48; do
  png="$here/icons/hicolor/${size}x${size}/apps/org.vantrel.Vantrel.png"
  mkdir -p "$(dirname "$png")"
  if command -v rsvg-convert >/dev/null 2>&1; then
    rsvg-convert --width "$size" --height "$size" --format png --output "$png" "$svg"
  elif command -v convert >/dev/null 2>&1; then
    convert -background none -density 384 "$svg" -resize "${size}x${size}" "PNG32:$png"
  else
    echo "render-icons.sh: neither rsvg-convert nor convert is installed" >&2
    exit 1
  fi
  echo "wrote $png"
done
