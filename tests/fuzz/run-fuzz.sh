#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build, one after the other.
#
#   tests/fuzz/run-fuzz.sh FUZZ_BUILD_DIR [SECONDS_PER_TARGET]
#   tests/fuzz/run-fuzz.sh FUZZ_BUILD_DIR nightly [TOTAL_RUNS]
#
# With seconds (30 by default) each target runs that long. `nightly` runs
# TOTAL_RUNS executions in all (10 million by default), shared out among the
# targets by their speed: each target gets the same share of time, measured
# by a short first run, so the slow ones (pdf, content) are not starved and
# the whole run ends within a night (FUZZ_NIGHT_HOURS, 8 by default, is its
# bound whatever the speeds).
#
# Each target starts from its committed seeds (tests/fuzz/corpus/NAME) and
# grows a working corpus in FUZZ_BUILD_DIR/fuzz-corpus/NAME; the seeds are
# never changed. A crash, leak, timeout or memory blow-up leaves its input in
# FUZZ_BUILD_DIR/fuzz-findings/NAME and makes the script exit 1. Each
# target's executions and executions per second are printed.
set -uo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 FUZZ_BUILD_DIR [SECONDS_PER_TARGET | nightly [TOTAL_RUNS]]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
MODE=${2:-30}
SEEDS=$(cd "$(dirname "$0")" && pwd)/corpus
LIST=$BUILD/tests/fuzz/targets.txt
[[ -f $LIST ]] || { echo "missing $LIST: configure with -DVANTREL_FUZZ=ON" >&2; exit 2; }
# The content target reads the PDFs it meets through vantrel-pdf-text.
export VANTREL_PDF_TEXT=$BUILD/app/vantrel-pdf-text
mapfile -t names < <(grep -v '^$' "$LIST")

# fuzz NAME SECONDS [RUNS]: one target; prints "executions exec/s".
fuzz() {
  local name=$1 seconds=$2 runs=${3:--1}
  local work=$BUILD/fuzz-corpus/$name findings=$BUILD/fuzz-findings/$name
  local log=$BUILD/fuzz-$name.log
  mkdir -p "$work" "$findings"
  local seeds=()
  [[ -d $SEEDS/$name ]] && seeds=("$SEEDS/$name")
  "$BUILD/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -runs="$runs" -timeout=20 \
      -rss_limit_mb=2560 -max_len=262144 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$work" "${seeds[@]}" 2>"$log"
  local status=$?
  local executions speed
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  echo "${executions:-0} ${speed:-0}"
  return $status
}

failed=()
run() {  # run NAME SECONDS [RUNS]
  local result
  if result=$(fuzz "$@"); then
    read -r executions speed <<<"$result"
    printf '%-10s %12s executions %8s exec/s\n' "$1" "$executions" "$speed"
  else
    failed+=("$1")
    tail -n 40 "$BUILD/fuzz-$1.log"
  fi
}

if [[ $MODE == nightly ]]; then
  total=${3:-10000000}
  hours=${FUZZ_NIGHT_HOURS:-8}
  # Speeds first, from 20 s each; then every target gets the same time, as
  # long as the slowest mix needs for the total, within the night.
  declare -A speeds
  sum=0
  for name in "${names[@]}"; do
    read -r _ speed < <(fuzz "$name" 20)
    speeds[$name]=$(( speed > 0 ? speed : 1 ))
    sum=$(( sum + speeds[$name] ))
  done
  seconds=$(( (total + sum - 1) / sum ))
  bound=$(( hours * 3600 / ${#names[@]} ))
  (( seconds > bound )) && seconds=$bound
  echo "nightly: $total executions at $sum exec/s over ${#names[@]} targets: ${seconds} s each"
  for name in "${names[@]}"; do run "$name" "$seconds"; done
else
  for name in "${names[@]}"; do
    echo "== fuzz_$name for ${MODE} s"
    run "$name" "$MODE"
  done
fi

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz findings in: ${failed[*]} (inputs under $BUILD/fuzz-findings)"
  exit 1
fi
echo "fuzz: no findings"
