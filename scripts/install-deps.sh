#!/usr/bin/env bash
# Installs the Debian packages that building, running, testing and packaging
# need, or the packages named as arguments; nothing when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config make
  qt6-base-dev qt6-qpa-plugins qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-translations-l10n libpcre2-dev libicu-dev libgtest-dev
  libpoppler-private-dev libgmime-3.0-dev zlib1g-dev liblzma-dev
  libarchive-dev libxml2-dev libpsl-dev publicsuffix
  libgsf-1-dev libpff-dev libbfio-dev libytnef0-dev libbrotli-dev libzstd-dev
  fonts-dejavu-core desktop-file-utils appstream dpkg-dev file groff-base
  wget python3-distributed
)
[[ $# -gt 0 ]] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
