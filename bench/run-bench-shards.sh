#!/usr/bin/env bash
# Benchmark: shards. `vantrel-cli --merge` of 10 shard results beside
# `sort -m`, and the Dask recipe (contrib/dask) on 3 local workers beside one
# run over the same files.
#
#   bench/run-bench-shards.sh BUILD_DIR [FILE...]
#
# The input is FILE..., or else the text files of the corpus run-bench.sh
# makes (BUILD_DIR/bench-corpus). It is cut at line ends into 10 consecutive
# slices; each slice's run writes a shard. Each comparison runs its two
# commands in turn, VANTREL_BENCH_ROUNDS times (3 by default), the machine's
# load average printed before each round; the best wall time of each command
# makes the ratio. Every command runs under a timeout (VANTREL_BENCH_SHARD_LIMIT
# seconds, 1200 by default). Not a test: it prints figures and exits 0.
set -uo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

bench_build_dir "BUILD_DIR [FILE...]" "$@"
shift
RECIPE=$BENCH_HERE/../contrib/dask/vantrel_dask.py
PYTHON=${VANTREL_DASK_PYTHON:-/usr/bin/python3}
LIMIT=${VANTREL_BENCH_SHARD_LIMIT:-1200}
ROUNDS=${VANTREL_BENCH_ROUNDS:-3}
SLICES=10
bench_needs_built "$CLI"
bench_needs_tools "time python3-distributed" /usr/bin/time timeout split sort "$PYTHON"

bench_input_files "$@"
bench_work_folder bench-shards
shown() { [[ $1 == ok ]] && printf '%.2f' "$2" || echo "$1"; }

# ---- the slices and their shards -------------------------------------------
input_bytes=$(bench_total_bytes "${INPUT[@]}")
echo
echo "== Shards: ${#INPUT[@]} files, $((input_bytes / 1048576)) MiB, cut at line ends into $SLICES slices"
echo "   machine: $(nproc) cores; load $(bench_load); vantrel-cli in LANG=${LANG:-unset} LC_ALL=${LC_ALL:-unset}"
mkdir -p "$WORK/slices" "$WORK/shards"
# split needs a file to cut into equal parts, not a pipe.
cat "${INPUT[@]}" >"$WORK/all.txt"
split -n "l/$SLICES" -d -a 2 "$WORK/all.txt" "$WORK/slices/slice-"
rm -f "$WORK/all.txt"
mapfile -t SLICE_FILES < <(ls "$WORK/slices"/slice-* | sort)
start=$EPOCHREALTIME
SHARDS=()
for slice in "${SLICE_FILES[@]}"; do
  shard=$WORK/shards/$(basename "$slice")
  timeout "$LIMIT" "$CLI" -o "$shard" "$slice" 2>/dev/null
  [[ -f $shard ]] && SHARDS+=("$shard")
done
printf '   %d shards written in %.2f s, %d addresses together\n' "${#SHARDS[@]}" \
  "$(calc "$EPOCHREALTIME - $start")" "$(cat "${SHARDS[@]}" | wc -l)"
cat "${SHARDS[@]}" >/dev/null  # into the page cache

# ---- --merge beside sort -m ------------------------------------------------
# sort -m trusts its inputs' order and compares bytes (LC_ALL=C, -f folds
# case): it neither checks the shards nor sorts by the locale's collation, so
# it is the floor a merge of these files can hope for, not the same work.
echo
echo "== --merge of ${#SHARDS[@]} shards beside LC_ALL=C sort -m -f -u ($ROUNDS rounds, alternating)"
printf '\n%-8s %-18s %-40s %9s %9s %11s\n' "round" "load (1 5 15 min)" "command" "wall s" "peak MiB" "addresses"
m_best="" s_best="" m_status=ok s_status=ok
for round in $(seq "$ROUNDS"); do
  now=$(bench_load)
  bench_timed "$WORK/merge.out" "$CLI" --merge -o "$WORK/merged.txt" "${SHARDS[@]}"
  [[ $STATUS == ok ]] && m_best=$(bench_best "$m_best" "$WALL") || m_status=$STATUS
  printf '%-8s %-18s %-40s %9s %9s %11s\n' "$round" "$now" "vantrel-cli --merge" "$(shown "$STATUS" "$WALL")" "$RSS" \
    "$(lines_of "$WORK/merged.txt")"
  bench_timed "$WORK/sort-m.txt" env LC_ALL=C sort -m -f -u "${SHARDS[@]}"
  [[ $STATUS == ok ]] && s_best=$(bench_best "$s_best" "$WALL") || s_status=$STATUS
  printf '%-8s %-18s %-40s %9s %9s %11s\n' "" "" "LC_ALL=C sort -m -f -u" "$(shown "$STATUS" "$WALL")" "$RSS" \
    "$(lines_of "$WORK/sort-m.txt")"
done
bench_timed "$WORK/whole.out" "$CLI" -o "$WORK/whole.txt" "${SLICE_FILES[@]}"
cmp -s "$WORK/merged.txt" "$WORK/whole.txt" && echo "(merged result: the same bytes as one run over the slices)" ||
  echo "(MERGED RESULT DIFFERS from one run over the slices)"
if [[ $m_status == ok && $s_status == ok ]]; then
  echo "--merge / sort -m, best of each (goal: at most 2): time $(printf '%.2f' "$(calc "$m_best / $s_best")")  (load $(bench_load))"
else
  echo "--merge / sort -m: n/a (--merge $m_status, sort -m $s_status)"
fi

# ---- the Dask recipe beside one run ----------------------------------------
# On one machine this is the recipe's overhead (a local cluster of 3 worker
# processes, 10 runs, the merge), not a gain: one run already uses every core.
echo
echo "== The Dask recipe on 3 local workers beside one run, over the $SLICES slices ($ROUNDS rounds, alternating)"
printf '\n%-8s %-18s %-40s %9s %9s %11s\n' "round" "load (1 5 15 min)" "command" "wall s" "peak MiB" "addresses"
o_best="" d_best="" o_status=ok d_status=ok
for round in $(seq "$ROUNDS"); do
  now=$(bench_load)
  bench_timed "$WORK/one.out" "$CLI" -o "$WORK/one.txt" "${SLICE_FILES[@]}"
  [[ $STATUS == ok ]] && o_best=$(bench_best "$o_best" "$WALL") || o_status=$STATUS
  printf '%-8s %-18s %-40s %9s %9s %11s\n' "$round" "$now" "vantrel-cli, one run" "$(shown "$STATUS" "$WALL")" "$RSS" \
    "$(lines_of "$WORK/one.txt")"
  bench_timed "$WORK/dask.out" "$PYTHON" "$RECIPE" --local 3 --slices "$SLICES" --shards "$WORK/dask-shards" \
    --cli "$CLI" -o "$WORK/dask.txt" "${SLICE_FILES[@]}"
  [[ $STATUS == ok ]] && d_best=$(bench_best "$d_best" "$WALL") || d_status=$STATUS
  printf '%-8s %-18s %-40s %9s %9s %11s\n' "" "" "vantrel_dask.py --local 3" "$(shown "$STATUS" "$WALL")" "$RSS" \
    "$(lines_of "$WORK/dask.txt")"
done
cmp -s "$WORK/dask.txt" "$WORK/one.txt" && echo "(recipe's result: the same bytes as one run)" ||
  echo "(RECIPE'S RESULT DIFFERS from one run)"
if [[ $o_status == ok && $d_status == ok ]]; then
  echo "recipe / one run, best of each: time $(printf '%.2f' "$(calc "$d_best / $o_best")")"
else
  echo "recipe / one run: n/a (one run $o_status, recipe $d_status)"
fi
echo "(the recipe's peak MiB is the Python client's alone; each worker and run is a process of its own)"
exit 0
