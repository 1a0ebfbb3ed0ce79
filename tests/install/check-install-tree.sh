#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the tree: every file that
# belongs there, nothing else, the programs run, the desktop entry and the
# metainfo validate, the manual pages render. Then makes the Debian package in
# a scratch folder and checks that it holds the same files under /usr and
# declares its run-time dependencies.
# Usage: check-install-tree.sh BUILD_DIR WITH_WINDOW(0|1) VERSION CMAKE CPACK
set -u
build=$1
window=$2
version=$3
cmake=$4
cpack=$5
id=org.vantrel.Vantrel

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() {
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "install tree and package: all checks passed"
  exit 0
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root

expected=(bin/vantrel-cli libexec/vantrel/vantrel-pdf-text share/man/man1/vantrel-cli.1.gz)
if [[ $window == 1 ]]; then
  expected+=(bin/vantrel share/man/man1/vantrel.1.gz
             share/applications/$id.desktop
             share/metainfo/$id.metainfo.xml
             share/icons/hicolor/scalable/apps/$id.svg
             share/icons/hicolor/48x48/apps/$id.png)
fi
printf '%s\n' "${expected[@]}" | LC_ALL=C sort >"$scratch/expected"

# --- the install tree ---------------------------------------------------------
if ! "$cmake" --install "$build" --prefix "$root" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  fail "cmake --install $build --prefix $root failed"
  finish
fi

for f in "${expected[@]}"; do
  [[ -f $root/$f ]] || fail "the install tree lacks $f"
done
(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/installed"
while read -r f; do
  fail "the install tree holds the unexpected file $f"
done < <(LC_ALL=C comm -13 "$scratch/expected" "$scratch/installed")

cli=$root/bin/vantrel-cli
if [[ -f $cli ]]; then
  [[ -x $cli ]] || fail "bin/vantrel-cli is not executable"
  out=$("$cli" --version 2>&1) || fail "bin/vantrel-cli --version fails: $out"
  [[ $out == "vantrel-cli $version" ]] || fail "bin/vantrel-cli --version says '$out', not 'vantrel-cli $version'"
fi

# The installed program finds the one that reads PDFs: a PDF's page text is
# found (Poppler rebuilds the missing cross-reference table).
if [[ -x $cli ]]; then
  printf '%s\n' '%PDF-1.4' \
    '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
    '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj' \
    '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R' \
    '/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >> endobj' \
    '4 0 obj << /Length 50 >> stream' \
    'BT /F1 12 Tf 20 150 Td (<page@example.org>) Tj ET' \
    'endstream endobj' 'trailer << /Root 1 0 R >>' '%%EOF' >"$scratch/page.pdf"
  if ! out=$(env -u VANTREL_PDF_TEXT "$cli" -o "$scratch/page.txt" "$scratch/page.pdf" 2>&1); then
    fail "bin/vantrel-cli cannot read a PDF: $out"
  elif [[ $(cat "$scratch/page.txt") != $'page@example.org\r' ]]; then
    fail "bin/vantrel-cli read '$(cat "$scratch/page.txt")' from a PDF, not page@example.org"
  fi
fi

for page in "$root"/share/man/man1/*.1.gz; do
  [[ -f $page ]] || continue
  name=$(basename "$page" .1.gz)
  gzip -t "$page" 2>/dev/null || fail "$page is not a valid gzip file"
  text=$(gzip -dc "$page" | groff -man -Tutf8 -ww 2>"$scratch/groff.err" | sed 's/.\x08//g')
  [[ -s $scratch/groff.err ]] && fail "$page renders with warnings: $(cat "$scratch/groff.err")"
  grep -q "^ *$name - " <<<"$text" || fail "$page has no NAME line for $name"
  grep -qF "Vantrel $version" <<<"$text" || fail "$page does not carry the version $version"
done

if [[ $window == 1 ]]; then
  [[ -x $root/bin/vantrel ]] || fail "bin/vantrel is not executable"
  desktop=$root/share/applications/$id.desktop
  if [[ -f $desktop ]]; then
    if ! out=$(desktop-file-validate "$desktop" 2>&1); then
      fail "desktop-file-validate rejects $desktop: $out"
    elif [[ -n $out ]]; then
      fail "desktop-file-validate warns about $desktop: $out"
    fi
    exec_line=$(grep '^Exec=' "$desktop")
    [[ $exec_line == "Exec=vantrel %F" ]] || fail "$desktop has '$exec_line', not 'Exec=vantrel %F'"
    grep -qx "Icon=$id" "$desktop" || fail "$desktop does not name the icon $id"
  fi
  metainfo=$root/share/metainfo/$id.metainfo.xml
  if [[ -f $metainfo ]]; then
    out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) ||
      fail "appstreamcli validate rejects $metainfo: $out"
  fi
  png=$root/share/icons/hicolor/48x48/apps/$id.png
  if [[ -f $png ]]; then
    kind=$(file -b "$png")
    [[ $kind == "PNG image data, 48 x 48,"* ]] || fail "$png is not a 48 x 48 PNG: $kind"
  fi
fi

# --- the Debian package --------------------------------------------------------
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" \
     >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack -G DEB failed"
  finish
fi
arch=$(dpkg --print-architecture)
deb=$scratch/package/vantrel_${version}_$arch.deb
if [[ ! -f $deb ]]; then
  fail "cpack made no vantrel_${version}_$arch.deb; it made: $(cd "$scratch/package" && ls -- *.deb 2>/dev/null)"
  finish
fi

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort \
  >"$scratch/packaged"
while read -r f; do fail "the package lacks /usr/$f"; done \
  < <(LC_ALL=C comm -23 "$scratch/installed" "$scratch/packaged")
while read -r f; do fail "the package holds the unexpected file $f"; done \
  < <(LC_ALL=C comm -13 "$scratch/installed" "$scratch/packaged")

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == vantrel ]] || fail "the package is named '$(field Package)', not vantrel"
[[ $(field Version) == "$version" ]] || fail "the package version is '$(field Version)', not $version"
[[ $(field Section) == utils ]] || fail "the package section is '$(field Section)', not utils"
[[ -n $(field Maintainer) ]] || fail "the package has no maintainer"
depends=$(field Depends)
needed=(libc6 'libstdc\+\+6' libpcre2-8-0 'libicu[0-9]+' publicsuffix)
if [[ $window == 1 ]]; then
  needed+=(libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins)
fi
for dep in "${needed[@]}"; do
  grep -qE "(^|, )$dep( |,|\$)" <<<"$depends" ||
    fail "the package does not depend on ${dep//\\/} (Depends: $depends)"
done
# Poppler: the release built against, with any Debian revision of it.
poppler=$(dpkg-query -W -f='${Version}' "$(dpkg -S "$(readlink -f "$(pkg-config --variable=libdir poppler)/libpoppler.so")" | cut -d: -f1)")
poppler=${poppler%%-*}
grep -qE "libpoppler[0-9]+ \(>= ${poppler//./\\.}\)" <<<"$depends" &&
  grep -qE "libpoppler[0-9]+ \(<< ${poppler%.*}\.$((${poppler##*.} + 1))~\)" <<<"$depends" ||
  fail "the package does not hold Poppler at $poppler (Depends: $depends)"
description=$(field Description)
for said in "archives" "PDF" "mail" "Outlook" "web archives" "Public Suffix List"; do
  grep -qF "$said" <<<"$description" || fail "the package's description does not mention $said"
done
grep -qF "read as raw bytes," <<<"$description" &&
  fail "the package's description still says every file is read as raw bytes"

# --- the package's programs, run from where it unpacks ------------------------
unpacked=$scratch/unpacked
if ! dpkg-deb -x "$deb" "$unpacked"; then
  fail "dpkg-deb -x $deb failed"
  finish
fi
printf 'To ann@example.org, [bob@example.co.uk]. Not icon@2x.png nor w@dH.\n' >"$scratch/input.txt"
printf 'ann@example.org\r\nbob@example.co.uk\r\n' >"$scratch/expected-result.txt"
if ! out=$("$unpacked/usr/bin/vantrel-cli" --plausible -o "$scratch/result.txt" "$scratch/input.txt" 2>&1); then
  fail "the packaged vantrel-cli --plausible fails: $out"
elif ! cmp -s "$scratch/expected-result.txt" "$scratch/result.txt"; then
  fail "the packaged vantrel-cli --plausible wrote $(od -c "$scratch/result.txt" | head -3)"
fi
if [[ $window == 1 ]]; then
  # The window has no switch that runs without a user: it is started only
  # as far as its options go.
  # Qt may say things on standard error (no XDG_RUNTIME_DIR); the version
  # goes to standard output.
  out=$(QT_QPA_PLATFORM=offscreen "$unpacked/usr/bin/vantrel" --version 2>"$scratch/window.err") ||
    fail "the packaged vantrel --version fails: $out $(cat "$scratch/window.err")"
  [[ $out == "vantrel $version" ]] || fail "the packaged vantrel --version says '$out', not 'vantrel $version'"
  out=$(QT_QPA_PLATFORM=offscreen "$unpacked/usr/bin/vantrel" --help 2>"$scratch/window.err") ||
    fail "the packaged vantrel --help fails: $out"
  grep -qF "[FILE...]" <<<"$out" || fail "the packaged vantrel --help names no FILE: $out"
fi

finish
