#!/usr/bin/env bash
# Checks the packaging files as they are committed: the desktop entry and the
# metainfo validate, the icons are what their names say, the manual pages
# render without a warning.
# Usage: check-packaging-files.sh PACKAGING_DIR
set -u
dir=$1
id=org.vantrel.Vantrel
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

desktop=$dir/$id.desktop
metainfo=$dir/$id.metainfo.xml
svg=$dir/icons/hicolor/scalable/apps/$id.svg
png=$dir/icons/hicolor/48x48/apps/$id.png

for f in "$desktop" "$metainfo" "$svg" "$png" "$dir/man/vantrel-cli.1.in" "$dir/man/vantrel.1.in"; do
  [[ -f $f ]] || fail "missing $f"
done

if [[ -f $desktop ]]; then
  if ! out=$(desktop-file-validate "$desktop" 2>&1); then
    fail "desktop-file-validate rejects $desktop: $out"
  elif [[ -n $out ]]; then
    fail "desktop-file-validate warns about $desktop: $out"
  fi
  for line in "Type=Application" "Name=Vantrel" "Exec=vantrel %F" "Icon=$id" "Terminal=false" \
              "Categories=Utility;"; do
    grep -qxF -- "$line" "$desktop" || fail "$desktop lacks the line '$line'"
  done
fi

if [[ -f $metainfo ]]; then
  out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) ||
    fail "appstreamcli validate rejects $metainfo: $out"
  grep -qF "<id>$id</id>" "$metainfo" || fail "$metainfo does not have the id $id"
  grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "$metainfo does not launch $id.desktop"
fi

if [[ -f $png ]]; then
  kind=$(file -b "$png")
  [[ $kind == "PNG image data, 48 x 48,"* ]] || fail "$png is not a 48 x 48 PNG: $kind"
fi
if [[ -f $svg ]]; then
  grep -q '<svg[^>]*viewBox="0 0 48 48"' "$svg" || fail "$svg has no square SVG root element"
fi

for page in vantrel-cli vantrel; do
  src=$dir/man/$page.1.in
  [[ -f $src ]] || continue
  warnings=$(groff -man -Tutf8 -ww -z "$src" 2>&1)
  [[ -z $warnings ]] || fail "$src renders with warnings: $warnings"
  grep -q "^\.TH ${page^^} 1 " "$src" || fail "$src has no title line for $page(1)"
done

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "packaging files: all checks passed"
