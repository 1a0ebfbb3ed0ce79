#!/usr/bin/env bash
# Renders the real window, as it opens, to docs/screenshot.png (the README's
# picture) and, in English and German at 100% and 200%, to
# docs/screenshots/window-LANGUAGE-SCALE.png, to be looked at after a change
# of the window or its translations.
# Usage: scripts/make-screenshot.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
helper="$build/app/vantrel-screenshot"
if [[ ! -x "$helper" ]]; then
  echo "make-screenshot: $helper is missing; build with VANTREL_BUILD_GUI=ON first" >&2
  exit 1
fi
mkdir -p docs/screenshots
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 "$helper" docs/screenshot.png en_US
echo "wrote docs/screenshot.png"
for language in en de; do
  for scale in 100 200; do
    picture=docs/screenshots/window-$language-$scale.png
    locale=$([[ $language == de ]] && echo de_DE || echo en_US)
    QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=$((scale / 100)) "$helper" "$picture" "$locale"
    echo "wrote $picture"
  done
done
