#!/usr/bin/env bash
# Draws the window's donation button, ui/donate.gif: 122 x 47 pixels on a
# transparent background, a gold "Donate" pill over a row of payment cards.
# The GIF is committed; run this only to change the picture (needs ImageMagick).
set -euo pipefail
cd "$(dirname "$0")/.."
out=ui/donate.gif
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The pill: a vertical gold gradient cut to a rounded rectangle, then its edge.
convert -size 110x24 gradient:'#ffe27f'-'#f2a400' \
  \( -size 110x24 xc:black -fill white -draw "roundrectangle 0,0 109,23 11,11" \) \
  -alpha off -compose CopyOpacity -composite "$work/pill.png"

cards=()
for card in "9 #1a4f9c #f2b632" "35 #d8342c #f59c1a" "61 #2a8a4a #e8e8e8" "87 #6b6f78 #c9ccd2"; do
  read -r x colour stripe <<<"$card"
  cards+=(-fill "$colour" -stroke '#5a5a5a' -draw "roundrectangle $x,31 $((x + 23)),44 2,2"
          -stroke none -fill "$stripe" -draw "rectangle $((x + 1)),35 $((x + 22)),37")
done

# GIF keeps one fully transparent colour, so the alpha channel is cut at half.
convert -size 122x47 xc:none \
  "$work/pill.png" -geometry +6+2 -composite \
  -fill none -stroke '#a86f00' -strokewidth 1 -draw "roundrectangle 6,2 115,25 11,11" \
  -font DejaVu-Sans-Bold -pointsize 12 -fill '#1c2b5e' -stroke none \
  -gravity north -annotate +0+6 Donate -gravity northwest \
  "${cards[@]}" \
  -channel A -threshold 50% +channel \
  "gif:$out"
echo "wrote $out"
