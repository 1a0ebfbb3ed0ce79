#!/usr/bin/env bash
# Benchmark: vantrel-cli on legacy Office files and Outlook messages (OLE2
# compound files), beside the pipelines a user would otherwise build: Debian's
# catdoc tools (xls2csv, catdoc, catppt) for the kinds they read, and
# `strings -el` (UTF-16LE text) with `strings` (8-bit text) for every file,
# each piped into the plain scan `vantrel-cli --raw -`.
#
#   bench/run-bench-compound.sh BUILD_DIR
#
# Installs catdoc, binutils (strings) and GNU time when missing, makes the
# corpus under BUILD_DIR/bench-compound once (vantrel-make-compound;
# VANTREL_BENCH_COMPOUND_FILES files, 300 by default), then prints wall times,
# address counts and ratios. Every command runs under a timeout
# (VANTREL_BENCH_COMPOUND_LIMIT seconds, 600 by default). Not a test: it exits 0.
set -uo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

bench_build_dir BUILD_DIR "$@"
MAKE_COMPOUND=$BUILD/bench/vantrel-make-compound
CORPUS=$BUILD/bench-compound
FILES=${VANTREL_BENCH_COMPOUND_FILES:-300}
LIMIT=${VANTREL_BENCH_COMPOUND_LIMIT:-600}
bench_needs_built "$CLI" "$MAKE_COMPOUND"
bench_needs_tools "catdoc binutils time" xls2csv catdoc catppt strings /usr/bin/time timeout

if [[ ! -f $CORPUS/compound.done ]] || ! grep -qx "files $FILES" "$CORPUS/compound.done"; then
  bench_make_corpus "$CORPUS" "$MAKE_COMPOUND" --files "$FILES" "$CORPUS"
fi
ALL=("$CORPUS"/compound/*)
bench_work_folder bench-compound-work
export CLI COMPOUND_DIR=$CORPUS/compound

row() { printf '%-62s %9s %11s %9s\n' "$@"; }
# run NAME OUTPUT COMMAND...: times the command; sets WALL and STATUS.
run() {
  local name=$1 output=$2
  shift 2
  rm -f "$output"
  bench_timed "$WORK/stdout" "$@"
  local shown
  shown=$([[ $STATUS == ok ]] && printf '%.2f' "$WALL" || echo "$STATUS")
  row "$name" "$shown" "$(lines_of "$output")" "$RSS"
}

bytes=$(bench_total_bytes "${ALL[@]}")
echo
echo "== Compound files: ${#ALL[@]} (.xls, .doc, .ppt, .msg), $((bytes / 1024)) KiB; load $(bench_load)"
echo "   Some addresses are stored UTF-16, or split by a CONTINUE record, which the pipelines miss."
cat "${ALL[@]}" >/dev/null
row "command" "wall s" "addresses" "peak MiB"

run "vantrel-cli --no-exclude FILES" "$WORK/v.txt" "$CLI" --no-exclude -o "$WORK/v.txt" "${ALL[@]}"
v_wall=$WALL v_status=$STATUS
run "xls2csv/catdoc/catppt each | vantrel-cli --raw -" "$WORK/c.txt" bash -c '{
  for f in "$COMPOUND_DIR"/*.xls; do xls2csv "$f"; done
  for f in "$COMPOUND_DIR"/*.doc; do catdoc "$f"; done
  for f in "$COMPOUND_DIR"/*.ppt; do catppt "$f"; done
  } 2>/dev/null | "$CLI" --no-exclude --raw -o "$0" - 2>/dev/null' "$WORK/c.txt"
c_wall=$WALL c_status=$STATUS
run "strings -el; strings (each) | vantrel-cli --raw -" "$WORK/s.txt" bash -c \
  'for f in "$COMPOUND_DIR"/*; do strings -el "$f"; strings "$f"; done | "$CLI" --no-exclude --raw -o "$0" - 2>/dev/null' \
  "$WORK/s.txt"
s_wall=$WALL s_status=$STATUS
echo "vantrel / (catdoc tools | vantrel --raw): time $(ratio "$v_wall" "$v_status" "$c_wall" "$c_status")"
echo "vantrel / (strings | vantrel --raw):      time $(ratio "$v_wall" "$v_status" "$s_wall" "$s_status")"
echo "(the catdoc tools read no .msg; the pipelines' stages run on both cores at once)"
echo
exit 0
