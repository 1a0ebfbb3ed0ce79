#!/usr/bin/env bash
# Benchmark: vantrel-cli reading inside documents, a .tar.gz and a .gz, beside the
# usual command-line pipelines doing the same (unzip -p, zcat, tar -xO piped
# into the plain scan `vantrel-cli --raw -` or into ripgrep and sort).
#
#   bench/run-bench-documents.sh BUILD_DIR
#
# Installs unzip, ripgrep and GNU time when missing, makes the corpus under
# BUILD_DIR/bench-documents once (vantrel-make-documents; the .tar.gz holds
# VANTREL_BENCH_TARGZ_MIB MiB of text, 1024 by default; text.gz is its tar
# as one gzip stream), then prints wall
# times, address counts and ratios. Every command runs under a timeout
# (VANTREL_BENCH_DOC_LIMIT seconds, 600 by default). Not a test: it exits 0.
set -uo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

bench_build_dir BUILD_DIR "$@"
MAKE_DOCS=$BUILD/bench/vantrel-make-documents
CORPUS=$BUILD/bench-documents
TARGZ_MIB=${VANTREL_BENCH_TARGZ_MIB:-1024}
LIMIT=${VANTREL_BENCH_DOC_LIMIT:-600}
bench_needs_built "$CLI" "$MAKE_DOCS"
bench_needs_tools "unzip ripgrep time" unzip rg zcat tar /usr/bin/time timeout

if [[ ! -f $CORPUS/documents.done ]] || ! grep -qx "targz_mib $TARGZ_MIB" "$CORPUS/documents.done"; then
  bench_make_corpus "$CORPUS" "$MAKE_DOCS" --targz-mib "$TARGZ_MIB" "$CORPUS"
fi
DOCS=("$CORPUS"/docs/*)
TARGZ=$CORPUS/text.tar.gz
GZ=$CORPUS/text.gz
if [[ ! -f $GZ || $GZ -ot $TARGZ ]]; then
  zcat "$TARGZ" | gzip -6 >"$GZ.part" && mv "$GZ.part" "$GZ"
fi
bench_work_folder bench-documents-work
export CLI PATTERN TARGZ GZ

# timed NAME OUTPUT COMMAND...: runs the command (a pipeline through bash -c)
# under the limit; sets WALL (seconds) and STATUS (ok, timeout or failed) and
# prints a row with the number of lines in OUTPUT.
header() { printf '\n%-58s %9s %11s\n' "command" "wall s" "addresses"; }
timed() {
  local name=$1 output=$2
  shift 2
  rm -f "$output"
  local start=$EPOCHREALTIME
  timeout "$LIMIT" "$@" >"$WORK/stdout" 2>"$WORK/stderr"
  local code=$?
  WALL=$(calc "$EPOCHREALTIME - $start")
  STATUS=ok
  [[ $code -eq 124 ]] && STATUS=timeout
  [[ $code -ne 0 && $code -ne 124 ]] && STATUS=failed
  local count=-
  [[ -f $output ]] && count=$(wc -l <"$output" | tr -d ' ')
  local shown
  shown=$([[ $STATUS == ok ]] && printf '%.2f' "$WALL" || echo "$STATUS")
  printf '%-58s %9s %11s\n' "$name" "$shown" "$count"
}

docs_bytes=$(bench_total_bytes "${DOCS[@]}")
echo
echo "== Documents: ${#DOCS[@]} files (.docx, .xlsx, .odt), $((docs_bytes / 1024)) KiB"
echo "   The pipelines see the XML as stored: an address split over runs is not found there."
cat "${DOCS[@]}" >/dev/null
export DOCS_DIR=$CORPUS/docs
header

timed "vantrel-cli --no-exclude FILES" "$WORK/d-v.txt" "$CLI" --no-exclude -o "$WORK/d-v.txt" "${DOCS[@]}"
dv_wall=$WALL dv_status=$STATUS
timed "unzip -p each | vantrel-cli --raw -" "$WORK/d-u.txt" bash -c \
  'for f in "$DOCS_DIR"/*; do unzip -p "$f"; done | "$CLI" --no-exclude --raw -o "$0" -' "$WORK/d-u.txt"
du_wall=$WALL du_status=$STATUS
timed "unzip -p each | rg -o -a | sort -f -u" "$WORK/d-r.txt" bash -c \
  'for f in "$DOCS_DIR"/*; do unzip -p "$f"; done | rg -o -a "$PATTERN" | LC_ALL=C sort -f -u >"$0"' "$WORK/d-r.txt"
dr_wall=$WALL dr_status=$STATUS
echo "vantrel / (unzip | vantrel --raw): time $(ratio "$dv_wall" "$dv_status" "$du_wall" "$du_status")"
echo "vantrel / (unzip | rg | sort):     time $(ratio "$dv_wall" "$dv_status" "$dr_wall" "$dr_status")"

echo
echo "== $(basename "$TARGZ"): $TARGZ_MIB MiB of text in $(( $(stat -c %s "$TARGZ") / 1048576 )) MiB of tar.gz"
cat "$TARGZ" >/dev/null
header
timed "vantrel-cli --no-exclude text.tar.gz" "$WORK/t-v.txt" "$CLI" --no-exclude -o "$WORK/t-v.txt" "$TARGZ"
tv_wall=$WALL tv_status=$STATUS
timed "zcat | vantrel-cli --raw -" "$WORK/t-z.txt" bash -c \
  'zcat "$TARGZ" | "$CLI" --no-exclude --raw -o "$0" -' "$WORK/t-z.txt"
tz_wall=$WALL tz_status=$STATUS
timed "tar -xOzf | vantrel-cli --raw -" "$WORK/t-t.txt" bash -c \
  'tar -xOzf "$TARGZ" | "$CLI" --no-exclude --raw -o "$0" -' "$WORK/t-t.txt"
tt_wall=$WALL tt_status=$STATUS
timed "zcat | rg -o -a | sort -f -u" "$WORK/t-r.txt" bash -c \
  'zcat "$TARGZ" | rg -o -a "$PATTERN" | LC_ALL=C sort -f -u >"$0"' "$WORK/t-r.txt"
tr_wall=$WALL tr_status=$STATUS
timed "zcat >/dev/null (decompression alone)" "$WORK/none" bash -c 'zcat "$TARGZ" >/dev/null'
echo "vantrel / (zcat | vantrel --raw):   time $(ratio "$tv_wall" "$tv_status" "$tz_wall" "$tz_status")"
echo "vantrel / (tar -xO | vantrel --raw): time $(ratio "$tv_wall" "$tv_status" "$tt_wall" "$tt_status")"
echo "vantrel / (zcat | rg | sort):        time $(ratio "$tv_wall" "$tv_status" "$tr_wall" "$tr_status")"
echo "(wall time of the whole pipeline; the pipelines' stages run on both cores at once)"

echo
echo "== $(basename "$GZ"): the same tar as one gzip stream, $(( $(stat -c %s "$GZ") / 1048576 )) MiB, read as a file and from a pipe"
cat "$GZ" >/dev/null
header
timed "vantrel-cli --no-exclude text.gz" "$WORK/g-v.txt" "$CLI" --no-exclude -o "$WORK/g-v.txt" "$GZ"
gv_wall=$WALL gv_status=$STATUS
timed "cat text.gz | vantrel-cli -" "$WORK/g-p.txt" bash -c \
  'cat "$GZ" | "$CLI" --no-exclude -o "$0" -' "$WORK/g-p.txt"
gp_wall=$WALL gp_status=$STATUS
timed "zcat text.gz | vantrel-cli --raw -" "$WORK/g-z.txt" bash -c \
  'zcat "$GZ" | "$CLI" --no-exclude --raw -o "$0" -' "$WORK/g-z.txt"
gz_wall=$WALL gz_status=$STATUS
echo "vantrel / (zcat | vantrel --raw):      time $(ratio "$gv_wall" "$gv_status" "$gz_wall" "$gz_status")"
echo "vantrel from a pipe / (zcat | vantrel): time $(ratio "$gp_wall" "$gp_status" "$gz_wall" "$gz_status")"
echo
exit 0
