#!/usr/bin/env bash
# Renders the real window, as it opens, to docs/screenshot.png.
# Usage: scripts/make-screenshot.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
helper="$build/app/vantrel-screenshot"
if [[ ! -x "$helper" ]]; then
  echo "make-screenshot: $helper is missing; build with VANTREL_BUILD_GUI=ON first" >&2
  exit 1
fi
mkdir -p docs
QT_QPA_PLATFORM=offscreen "$helper" docs/screenshot.png
echo "wrote docs/screenshot.png"
