#!/usr/bin/env bash
# Benchmark: the memory budget. A generated corpus with many distinct
# addresses (100 million in about 4 GiB by default), run by vantrel-cli under
# `--memory` (1G by default) beside the same run without a budget and beside
# ripgrep piped into an external sort with the same memory; peak memory and
# the memory per distinct address of each. The corpus (vantrel-make-distinct)
# is lines of "address:token", about 44 bytes a distinct address, a tenth of
# them met again in upper case.
#
#   bench/run-bench-memory.sh BUILD_DIR
#
# Settings (environment):
#   VANTREL_BENCH_DISTINCT  distinct addresses in the corpus (100000000)
#   VANTREL_BENCH_MEMORY    the budget, as --memory and sort -S take it (1G)
#   VANTREL_BENCH_MEMORY_LIMIT  seconds each command may take (3600)
# The corpus is made once under BUILD_DIR/bench-distinct-<DISTINCT>. Not a
# test: it prints figures and exits 0.
set -uo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

bench_build_dir "BUILD_DIR" "$@"
MAKE_CORPUS=$BUILD/bench/vantrel-make-distinct
DISTINCT=${VANTREL_BENCH_DISTINCT:-100000000}
MEMORY=${VANTREL_BENCH_MEMORY:-1G}
LIMIT=${VANTREL_BENCH_MEMORY_LIMIT:-3600}
CORPUS=$BUILD/bench-distinct-$DISTINCT
bench_needs_built "$CLI" "$MAKE_CORPUS"
bench_needs_tools "ripgrep time" rg /usr/bin/time timeout sort

# The budget in bytes, from the suffixes --memory takes.
bytes_of() {
  local value=${1%[KkMmGg]} shift=0
  case ${1: -1} in K|k) shift=10 ;; M|m) shift=20 ;; G|g) shift=30 ;; esac
  echo $(( value << shift ))
}

if [[ ! -f $CORPUS/corpus.done ]]; then
  echo "Making a corpus of $DISTINCT distinct addresses in $CORPUS ..."
  rm -rf "$CORPUS"
  start=$EPOCHREALTIME
  "$MAKE_CORPUS" --distinct "$DISTINCT" "$CORPUS" ||
    { echo "corpus generation failed" >&2; exit 2; }
  printf 'made in %.1f s\n' "$(calc "$EPOCHREALTIME - $start")"
fi
mapfile -t TEXT < <(awk -v dir="$CORPUS" '$1 == "text" { print dir "/" $2 }' "$CORPUS/corpus.done")
[[ ${#TEXT[@]} -gt 0 ]] || { echo "no text files listed in $CORPUS/corpus.done" >&2; exit 2; }

bench_work_folder bench-memory
# Spilled runs and sort's temporary files go beside the corpus, not to a
# small /tmp.
export TMPDIR=$WORK

# timed OUTPUT STAGE1 [| STAGE2]: as in run-bench.sh: sets WALL (seconds, the
# whole pipeline), RSS (MiB, the sum of the stages' peaks) and STATUS (ok,
# timeout or failed, its error output then shown).
timed() {
  local output=$1
  shift
  local first=() second=()
  while [[ $# -gt 0 && $1 != "|" ]]; do first+=("$1"); shift; done
  [[ $# -gt 0 ]] && { shift; second=("$@"); }
  rm -f "$WORK/time1" "$WORK/time2"
  local start=$EPOCHREALTIME
  if [[ ${#second[@]} -eq 0 ]]; then
    /usr/bin/time -f '%M' -o "$WORK/time1" timeout "$LIMIT" "${first[@]}" >"$output" 2>"$WORK/stderr"
  else
    /usr/bin/time -f '%M' -o "$WORK/time1" timeout "$LIMIT" "${first[@]}" 2>"$WORK/stderr" |
      /usr/bin/time -f '%M' -o "$WORK/time2" timeout "$LIMIT" "${second[@]}" >"$output"
  fi
  local codes=("${PIPESTATUS[@]}")
  WALL=$(calc "$EPOCHREALTIME - $start")
  STATUS=ok
  for code in "${codes[@]}"; do
    if [[ $code -eq 124 ]]; then
      STATUS=timeout
    elif [[ $code -ne 0 && $STATUS == ok ]]; then
      STATUS=failed
      head -n 3 "$WORK/stderr" | sed 's/^/   /'
    fi
  done
  local kb=0 f
  for f in "$WORK/time1" "$WORK/time2"; do
    [[ -f $f ]] && kb=$((kb + $(tail -n 1 "$f")))
  done
  RSS=$((kb / 1024))
}
shown() { [[ $STATUS == ok ]] && printf '%.2f' "$WALL" || echo "$STATUS"; }
# Peak bytes over the distinct addresses found.
per_address() { [[ $2 =~ ^[0-9]+$ && $2 -gt 0 ]] && printf '%.1f' "$(calc "$1 * 1048576 / $2")" || echo "n/a"; }

text_bytes=$(bench_total_bytes "${TEXT[@]}")
echo
echo "== Memory budget: ${#TEXT[@]} files, $((text_bytes / 1048576)) MiB, $DISTINCT distinct addresses made; budget $MEMORY"
echo "   machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%d MiB", $2 / 1024 }' /proc/meminfo);" \
  "$(rg --version 2>/dev/null | head -n 1); vantrel-cli in LANG=${LANG:-unset} LC_ALL=${LC_ALL:-unset}; each figure is one run"
cat "${TEXT[@]}" >/dev/null  # into the page cache

printf '\n%-48s %9s %9s %11s %13s\n' "command" "wall s" "peak MiB" "addresses" "bytes/address"
row() { printf '%-48s %9s %9s %11s %13s\n' "$1" "$(shown)" "$RSS" "$2" "$(per_address "$RSS" "$2")"; }

timed "$WORK/budget.out" "$CLI" --no-exclude --memory "$MEMORY" -o "$WORK/budget.txt" "${TEXT[@]}"
b_wall=$WALL b_rss=$RSS b_status=$STATUS
row "vantrel-cli --memory $MEMORY" "$(lines_of "$WORK/budget.txt")"

# No budget: one larger than the machine's memory never spills.
timed "$WORK/whole.out" "$CLI" --no-exclude --memory 1048576G -o "$WORK/whole.txt" "${TEXT[@]}"
w_wall=$WALL w_rss=$RSS w_status=$STATUS
row "vantrel-cli without a budget" "$(lines_of "$WORK/whole.txt")"
if [[ $b_status == ok && $w_status == ok ]]; then
  cmp -s "$WORK/budget.txt" "$WORK/whole.txt" && echo "(the budgeted result: the same bytes as the run without one)" ||
    echo "(THE BUDGETED RESULT DIFFERS from the run without one)"
fi
rm -f "$WORK/whole.txt"

timed "$WORK/rg-sort.txt" rg -oa --no-unicode -I "$PATTERN" "${TEXT[@]}" "|" \
  env LC_ALL=C sort -f -u -S "$MEMORY" --parallel=2
s_wall=$WALL s_status=$STATUS
row "rg -oa | LC_ALL=C sort -f -u -S $MEMORY --parallel=2" "$(lines_of "$WORK/rg-sort.txt")"

budget_mib=$(( $(bytes_of "$MEMORY") / 1048576 ))
echo
echo "vantrel --memory / (rg | sort -S) (goal: at most 0.50):      time $(ratio "$b_wall" "$b_status" "$s_wall" "$s_status")  (load $(bench_load))"
echo "vantrel --memory / without a budget (goal: at most 1.50):    time $(ratio "$b_wall" "$b_status" "$w_wall" "$w_status")"
echo "vantrel --memory peak: $b_rss MiB (goal: at most $((budget_mib + 128)) MiB, the budget and 128 MiB)"
echo "vantrel --memory peak / budget (goal: at most 1.10):         $(printf '%.2f' "$(calc "$b_rss / $budget_mib")")"
echo "(bytes/address: the peak over the distinct addresses written; the run without a budget is what the"
echo " list takes per address in memory)"

# A tiny budget costs no more than a larger one, nor than none: the first
# file of the corpus under --memory 1K, 64M and none, each peak beside the
# others (the merge's buffers and runs are counted in the budget).
echo
echo "== Tiny budgets on ${TEXT[0]##*/} ($(( $(stat -c %s "${TEXT[0]}") / 1048576 )) MiB), load $(bench_load)"
printf '\n%-48s %9s %9s %11s %13s\n' "command" "wall s" "peak MiB" "addresses" "bytes/address"
for tiny in 1K 64M 1048576G; do
  timed "$WORK/tiny.out" "$CLI" --no-exclude --memory "$tiny" -o "$WORK/tiny-$tiny.txt" "${TEXT[0]}"
  [[ $tiny == 1K ]] && k_rss=$RSS k_status=$STATUS
  [[ $tiny == 1048576G ]] && n_rss=$RSS n_status=$STATUS
  row "vantrel-cli --memory $tiny" "$(lines_of "$WORK/tiny-$tiny.txt")"
done
cmp -s "$WORK/tiny-1K.txt" "$WORK/tiny-1048576G.txt" && echo "(--memory 1K: the same bytes as without a budget)" ||
  echo "(--memory 1K: RESULT DIFFERS from the run without a budget)"
echo "vantrel --memory 1K peak / without a budget (goal: at most 1.00): $(ratio "$k_rss" "$k_status" "$n_rss" "$n_status")"
exit 0
