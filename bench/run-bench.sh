#!/usr/bin/env bash
# Benchmark: vantrel-cli beside ripgrep and GNU grep on a generated corpus.
#
#   bench/run-bench.sh BUILD_DIR
#
# Installs ripgrep and GNU time from Debian's packages when they are missing,
# makes the corpus under BUILD_DIR/bench-corpus once (vantrel-make-corpus), then
# prints wall time, peak memory and the number of addresses for each command.
# Every command runs under a timeout; the script prints figures and exits 0.
# It is not a test: nothing here passes or fails.
set -uo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

bench_build_dir BUILD_DIR "$@"
MAKE_CORPUS=$BUILD/bench/vantrel-make-corpus
CORPUS=$BUILD/bench-corpus
bench_needs_built "$CLI" "$MAKE_CORPUS"

# Limits in seconds: the whole-corpus commands, and each run-file command.
CORPUS_LIMIT=${VANTREL_BENCH_CORPUS_LIMIT:-1200}
RUN_LIMIT=${VANTREL_BENCH_RUN_LIMIT:-60}

# ---- tools ---------------------------------------------------------------
bench_needs_tools "ripgrep time" rg /usr/bin/time timeout

# ---- corpus --------------------------------------------------------------
[[ -f $CORPUS/corpus.done ]] || bench_make_corpus "$CORPUS" "$MAKE_CORPUS" "$CORPUS"
mapfile -t TEXT < <(awk -v dir="$CORPUS" '$1 == "text" { print dir "/" $2 }' "$CORPUS/corpus.done")
mapfile -t RUNS < <(awk '$1 == "run" { print $2 }' "$CORPUS/corpus.done")
[[ ${#TEXT[@]} -gt 0 ]] || { echo "no text files listed in $CORPUS/corpus.done" >&2; exit 2; }

bench_work_folder bench-work
# PATTERN (common.sh) serves all three tools; -I/-h drop the file-name prefixes.

# ---- measuring -----------------------------------------------------------
# run_timed LIMIT OUTPUT STAGE1 [| STAGE2]: runs one stage, or two joined by a
# pipe, each under `timeout LIMIT` and GNU time. Sets WALL (seconds, the
# whole pipeline, from the shell's clock), RSS (MiB: the stage's peak, or the
# sum of both stages' peaks, an upper bound of their joint peak) and STATUS
# (ok or timeout); CODES holds the exit statuses, and WORK/stderr the first
# stage's error output.
run_timed() {
  local limit=$1 output=$2
  shift 2
  local first=() second=()
  while [[ $# -gt 0 && $1 != "|" ]]; do first+=("$1"); shift; done
  [[ $# -gt 0 ]] && { shift; second=("$@"); }
  local t1=$WORK/time1 t2=$WORK/time2
  rm -f "$t1" "$t2"
  local start=$EPOCHREALTIME
  if [[ ${#second[@]} -eq 0 ]]; then
    /usr/bin/time -f '%e %M' -o "$t1" timeout "$limit" "${first[@]}" >"$output" 2>"$WORK/stderr"
  else
    /usr/bin/time -f '%e %M' -o "$t1" timeout "$limit" "${first[@]}" 2>"$WORK/stderr" |
      /usr/bin/time -f '%e %M' -o "$t2" timeout "$limit" "${second[@]}" >"$output"
  fi
  CODES=("${PIPESTATUS[@]}")
  WALL=$(calc "$EPOCHREALTIME - $start")
  STATUS=ok
  for code in "${CODES[@]}"; do [[ $code -eq 124 ]] && STATUS=timeout; done
  local kb=0 line
  for f in "$t1" "$t2"; do
    [[ -f $f ]] || continue
    line=$(tail -n 1 "$f")
    kb=$((kb + ${line##* }))
  done
  RSS=$((kb / 1024))
}


# ---- the text corpus -----------------------------------------------------
text_bytes=$(bench_total_bytes "${TEXT[@]}")
echo
echo "== Text corpus: ${#TEXT[@]} files, $((text_bytes / 1048576)) MiB, $(awk '$1 == "distinct_addresses" { print $2 }' "$CORPUS/corpus.done") distinct addresses made"
echo "   machine: $(nproc) cores; $(rg --version 2>/dev/null | head -n 1); $(grep --version | head -n 1); vantrel-cli $("$CLI" --version | awk '{ print $2 }')"
echo "   vantrel-cli runs in the caller's locale (LANG=${LANG:-unset} LC_ALL=${LC_ALL:-unset});"
echo "   sort and grep run with LC_ALL=C (byte order, ASCII case folding); each figure is one run."
cat "${TEXT[@]}" >/dev/null  # into the page cache, so no command pays for the disk

printf '\n%-44s %9s %9s %11s\n' "command" "wall s" "peak MiB" "addresses"
row() { printf '%-44s %9s %9s %11s\n' "$1" "$2" "$3" "$4"; }
shown() { [[ $STATUS == ok ]] && printf '%.2f' "$WALL" || echo "timeout"; }

run_timed "$CORPUS_LIMIT" "$WORK/vantrel.out" "$CLI" --no-exclude -o "$WORK/vantrel.txt" "${TEXT[@]}"
v_wall=$WALL v_rss=$RSS v_status=$STATUS
v_count=$([[ -f $WORK/vantrel.txt ]] && lines_of "$WORK/vantrel.txt" || echo "-")
row "vantrel-cli --no-exclude (whole job)" "$(shown)" "$RSS" "$v_count"
vantrel_failed() { [[ ${CODES[0]} -ne 0 ]] && sed 's/^/   vantrel-cli: /' "$WORK/stderr"; }
vantrel_failed

run_timed "$CORPUS_LIMIT" "$WORK/vantrel-x.out" "$CLI" -o "$WORK/vantrel-x.txt" "${TEXT[@]}"
row "vantrel-cli, default exclusions" "$(shown)" "$RSS" \
  "$([[ -f $WORK/vantrel-x.txt ]] && lines_of "$WORK/vantrel-x.txt" || echo "-")"
vantrel_failed

run_timed "$CORPUS_LIMIT" "$WORK/rg-sort.txt" rg -o -a -I "$PATTERN" "${TEXT[@]}" "|" env LC_ALL=C sort -f -u
r_wall=$WALL r_rss=$RSS r_status=$STATUS
row "rg -o -a | sort -f -u" "$(shown)" "$RSS" "$(lines_of "$WORK/rg-sort.txt")"

run_timed "$CORPUS_LIMIT" "$WORK/rg-count.txt" rg -o -a -I "$PATTERN" "${TEXT[@]}" "|" wc -l
rs_wall=$WALL rs_status=$STATUS
row "rg -o -a | wc -l (scan alone; matches)" "$(shown)" "$RSS" "$(tr -d ' ' <"$WORK/rg-count.txt")"

run_timed "$CORPUS_LIMIT" "$WORK/rg1-count.txt" rg -oa --no-unicode -j1 -I "$PATTERN" "${TEXT[@]}" "|" wc -l
r1_wall=$WALL r1_status=$STATUS
row "rg -oa --no-unicode -j1 | wc -l (one thread)" "$(shown)" "$RSS" "$(tr -d ' ' <"$WORK/rg1-count.txt")"

run_timed "$CORPUS_LIMIT" "$WORK/grep-sort.txt" env LC_ALL=C grep -ohaE "$PATTERN" "${TEXT[@]}" "|" env LC_ALL=C sort -f -u
g_wall=$WALL g_status=$STATUS
row "grep -ohaE | sort -f -u" "$(shown)" "$RSS" "$(lines_of "$WORK/grep-sort.txt")"

run_timed "$CORPUS_LIMIT" "$WORK/grep-count.txt" env LC_ALL=C grep -ohaE "$PATTERN" "${TEXT[@]}" "|" wc -l
row "grep -ohaE | wc -l (scan alone; matches)" "$(shown)" "$RSS" "$(tr -d ' ' <"$WORK/grep-count.txt")"

echo
echo "vantrel / (rg | sort):   time $(ratio "$v_wall" "$v_status" "$r_wall" "$r_status")  peak memory $(ratio "$v_rss" "$v_status" "$r_rss" "$r_status")"
echo "vantrel / rg scan alone: time $(ratio "$v_wall" "$v_status" "$rs_wall" "$rs_status")"
echo "vantrel / rg -j1 scan alone (goal: at most 0.60): time $(ratio "$v_wall" "$v_status" "$r1_wall" "$r1_status")  (load $(bench_load))"
[[ $v_count =~ ^[0-9]+$ && $v_count -gt 0 ]] &&
  echo "vantrel peak memory per distinct address: $(calc "$v_rss * 1048576 / $v_count" | cut -d. -f1) bytes"
echo "vantrel / (grep | sort): time $(ratio "$v_wall" "$v_status" "$g_wall" "$g_status")"
echo "(pipelines: wall time of the whole pipeline; peak MiB is the sum of both stages' peaks)"

# ---- many small files ------------------------------------------------------
# The first SMALL_MB megabytes of the corpus cut at line ends into files of
# about 5,900 bytes (20,000 files by default): the whole job beside ripgrep's
# one-thread scan alone, in alternating pairs, the best of each.
SMALL_MB=${VANTREL_BENCH_SMALL_MB:-118}
SMALL=$CORPUS/small-$SMALL_MB
if [[ ! -f $SMALL.done ]]; then
  rm -rf "$SMALL" && mkdir -p "$SMALL" &&
    cat "${TEXT[@]}" | head -c "$((SMALL_MB * 1000000))" | (cd "$SMALL" && split -C 5900 -a 5 -d - f) &&
    touch "$SMALL.done"
fi
small_files=$(find "$SMALL" -type f | wc -l)
echo
echo "== Small files: $small_files files, $SMALL_MB MB, 3 alternating pairs"
printf '\n%-8s %-18s %-44s %9s %9s %11s\n' "round" "load (1 5 15 min)" "command" "wall s" "peak MiB" "addresses"
cat "$SMALL"/* >/dev/null
sv_best="" sr_best="" sv_status=ok sr_status=ok
for round in 1 2 3; do
  now=$(bench_load)
  run_timed "$CORPUS_LIMIT" "$WORK/small.out" "$CLI" --no-exclude -o "$WORK/small.txt" "$SMALL"
  [[ $STATUS == ok ]] && sv_best=$(bench_best "$sv_best" "$WALL") || sv_status=$STATUS
  printf '%-8s %-18s %-44s %9s %9s %11s\n' "$round" "$now" "vantrel-cli --no-exclude (whole job)" "$(shown)" "$RSS" \
    "$(lines_of "$WORK/small.txt")"
  run_timed "$CORPUS_LIMIT" "$WORK/small-rg.txt" rg -oa --no-unicode -j1 -I "$PATTERN" "$SMALL" "|" wc -l
  [[ $STATUS == ok ]] && sr_best=$(bench_best "$sr_best" "$WALL") || sr_status=$STATUS
  printf '%-8s %-18s %-44s %9s %9s %11s\n' "" "" "rg -oa --no-unicode -j1 | wc -l (scan alone)" "$(shown)" "$RSS" \
    "$(tr -d ' ' <"$WORK/small-rg.txt")"
done
echo "vantrel / rg -j1 scan alone, best of each (goal: at most 0.80): time $(ratio "${sv_best:-0}" "$sv_status" "${sr_best:-1}" "$sr_status")  (load $(bench_load))"

# ---- many exclusion fragments --------------------------------------------
# 10000 fragments, given as repeated -x options: the three defaults, three
# more that occur in the corpus, and random strings (fixed seed) that mostly
# do not. Both runs here, one after the other, so the ratio compares like
# with like.
FRAGMENTS=$WORK/fragments.txt
awk -v count=10000 'BEGIN {
  srand(20240611)
  n = split("abuse spam .gov @freemail.hu Quentin_ -KOWALSKI", given, " ")
  for (i = 1; i <= n; i++) print given[i]
  letters = "abcdefghijklmnopqrstuvwxyz0123456789.-_"
  for (i = n; i < count; i++) {
    s = ""
    for (k = 6 + int(rand() * 7); k > 0; k--) s = s substr(letters, 1 + int(rand() * length(letters)), 1)
    print (i % 4 == 0 ? toupper(s) : s)
  }
}' >"$FRAGMENTS"
MANY=()
while IFS= read -r fragment; do MANY+=(-x "$fragment"); done <"$FRAGMENTS"
# Each option costs "-x", the fragment, two NULs and two pointers; the whole
# must stay well below ARG_MAX.
arg_bytes=$(awk '{ n += length($0) + 4 + 16 } END { printf "%.0f\n", n }' "$FRAGMENTS")
echo
echo "== Exclusions: the three default fragments, then $(lines_of "$FRAGMENTS") fragments as -x options ($((arg_bytes / 1024)) KiB of arguments)"
printf '\n%-44s %9s %9s %11s\n' "command" "wall s" "peak MiB" "addresses"
run_timed "$CORPUS_LIMIT" "$WORK/vantrel-d.out" "$CLI" -o "$WORK/vantrel-d.txt" "${TEXT[@]}"
d_wall=$WALL d_rss=$RSS d_status=$STATUS
row "vantrel-cli, default exclusions" "$(shown)" "$RSS" \
  "$([[ -f $WORK/vantrel-d.txt ]] && lines_of "$WORK/vantrel-d.txt" || echo "-")"
vantrel_failed
if (( arg_bytes * 2 > $(getconf ARG_MAX) )); then
  echo "   (skipped: the fragments do not fit the command line, ARG_MAX $(getconf ARG_MAX))"
else
  run_timed "$CORPUS_LIMIT" "$WORK/vantrel-many.out" "$CLI" "${MANY[@]}" -o "$WORK/vantrel-many.txt" "${TEXT[@]}"
  row "vantrel-cli, $(lines_of "$FRAGMENTS") fragments" "$(shown)" "$RSS" \
    "$([[ -f $WORK/vantrel-many.txt ]] && lines_of "$WORK/vantrel-many.txt" || echo "-")"
  vantrel_failed
  echo
  echo "$(lines_of "$FRAGMENTS") fragments / default exclusions: time $(ratio "$WALL" "$STATUS" "$d_wall" "$d_status")  peak memory $(ratio "$RSS" "$STATUS" "$d_rss" "$d_status")"
fi

# ---- collation -----------------------------------------------------------
# The result's order alone: ICU's own sort keys (the old way) beside the
# ASCII weight tables and radix sort, on 5 million addresses.
echo
echo "== Collation of 5,000,000 addresses (vantrel-collate-bench)"
timeout "$CORPUS_LIMIT" "$BUILD/bench/vantrel-collate-bench" 2>&1 | sed 's/^/   /'

# ---- the window ----------------------------------------------------------
# The longest time the window's event loop went without running during a
# whole run (scan, sort and write) on the corpus, and while a folder of
# 142,000 small files is listed (goal: under 50 ms, bar 100 ms).
LATENCY=$BUILD/bench/vantrel-window-latency
if [[ -x $LATENCY ]]; then
  echo
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} timeout "$CORPUS_LIMIT" \
    "$LATENCY" --no-exclude "$WORK/window.txt" "${TEXT[@]}" 2>&1 | sed 's/^/== 1 GiB corpus: /'
  cmp -s "$WORK/window.txt" "$WORK/vantrel.txt" && echo "   (same result file as vantrel-cli)" ||
    echo "   (RESULT DIFFERS from vantrel-cli)"
  MANY=$CORPUS/many-files
  if [[ ! -f $MANY.done ]]; then
    "$(dirname "$0")/make-many-files.sh" "$MANY" 142 1000 && touch "$MANY.done"
  fi
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} timeout "$CORPUS_LIMIT" \
    "$LATENCY" --no-exclude "$WORK/window-many.txt" "$MANY" 2>&1 | sed 's/^/== 142,000 files in one folder: /'
fi

# ---- flat memory ---------------------------------------------------------
# The same addresses in one 4 GiB file (the corpus four times): reading is
# streamed, so memory should grow by the buffer at most, not by the file.
BIG=$CORPUS/big-4x.txt
if [[ ! -f $BIG ]]; then
  for _ in 1 2 3 4; do cat "${TEXT[@]}"; done >"$BIG.part" && mv "$BIG.part" "$BIG"
fi
cat "$BIG" >/dev/null
echo
echo "== Flat memory: the corpus as one $(( $(stat -c %s "$BIG") / 1048576 )) MiB file (goal: at most 128 MiB above the 1 GiB run, neither above 1024)"
printf '\n%-44s %9s %9s %11s\n' "command" "wall s" "peak MiB" "addresses"
run_timed "$CORPUS_LIMIT" "$WORK/vantrel-big.out" "$CLI" --no-exclude -o "$WORK/vantrel-big.txt" "$BIG"
big_rss=$RSS
row "vantrel-cli --no-exclude, 4 GiB file" "$(shown)" "$RSS" \
  "$([[ -f $WORK/vantrel-big.txt ]] && lines_of "$WORK/vantrel-big.txt" || echo "-")"
vantrel_failed
echo "peak memory: 4 GiB file $big_rss MiB, 1 GiB corpus $v_rss MiB: $((big_rss - v_rss)) MiB more"
cmp -s "$WORK/vantrel-big.txt" "$WORK/vantrel.txt" && echo "(same result file as the 1 GiB run)" || echo "(RESULT DIFFERS from the 1 GiB run)"

# ---- run files -----------------------------------------------------------
echo
echo "== Run files: one run of class characters, then \" ADDRESS\" (run-) or \"@ ADDRESS\" (run-at-);"
echo "   limit ${RUN_LIMIT} s per command; after a timeout the larger files of that kind are skipped."
echo "   vantrel MiB: its peak memory; a run waits in a temporary file beyond 4 MiB, so it stays flat."
printf '\n%-16s %8s %11s %10s %11s %8s %10s %8s %10s\n' "file" "MiB" "vantrel s" "MiB/s" "vantrel MiB" "rg s" "rg found" "grep s" "grep found"
declare -A gave_up=()
for name in "${RUNS[@]}"; do
  file=$CORPUS/$name
  kind=${name%-*}
  mib=$(( $(stat -c %s "$file") / 1048576 ))
  run_timed "$RUN_LIMIT" "$WORK/run-v.txt" "$CLI" --no-exclude -o - "$file"
  if [[ $STATUS == ok ]]; then
    v=$(printf '%.3f' "$WALL")
    speed=$(printf '%.0f' "$(calc "$mib / ($WALL + 0.0001)")")
    v_peak=$RSS
  else
    v=timeout speed=- v_peak=-
  fi
  results=()
  for tool in rg grep; do
    if [[ -n ${gave_up[$tool-$kind]:-} ]]; then
      results+=("skipped" "-")
      continue
    fi
    if [[ $tool == rg ]]; then
      run_timed "$RUN_LIMIT" "$WORK/run-t.txt" rg -o -a -I "$PATTERN" "$file" "|" wc -l
    else
      run_timed "$RUN_LIMIT" "$WORK/run-t.txt" env LC_ALL=C grep -ohaE "$PATTERN" "$file" "|" wc -l
    fi
    if [[ $STATUS == ok ]]; then
      results+=("$(printf '%.3f' "$WALL")" "$(tr -d ' ' <"$WORK/run-t.txt")")
    else
      results+=("timeout" "-")
      gave_up[$tool-$kind]=1
    fi
  done
  printf '%-16s %8s %11s %10s %11s %8s %10s %8s %10s\n' "$name" "$mib" "$v" "$speed" "$v_peak" \
    "${results[0]}" "${results[1]}" "${results[2]}" "${results[3]}"
  # vantrel-cli's own count is the number of lines it wrote.
  [[ $(lines_of "$WORK/run-v.txt") == 1 ]] || echo "   (vantrel-cli found $(lines_of "$WORK/run-v.txt") addresses in $name, expected 1)"
done

# ---- inside documents, archives and mail ---------------------------------
for part in run-bench-documents.sh run-bench-compound.sh run-bench-mail-pdf.sh run-bench-wide.sh \
            run-bench-shards.sh run-bench-plausible-report.sh run-bench-memory.sh run-bench-web.sh; do
  "$BENCH_HERE/$part" "$BUILD"
done
echo
exit 0
