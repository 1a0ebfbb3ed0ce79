#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each.
#
#   tests/fuzz/run-fuzz.sh FUZZ_BUILD_DIR [SECONDS_PER_TARGET]
#
# Each target starts from its committed seeds (tests/fuzz/corpus/NAME) and
# grows a working corpus in FUZZ_BUILD_DIR/fuzz-corpus/NAME; the seeds are
# never changed. A crash, leak, timeout or memory blow-up leaves its input in
# FUZZ_BUILD_DIR/fuzz-findings/NAME and makes the script exit 1.
set -uo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 FUZZ_BUILD_DIR [SECONDS_PER_TARGET]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
SECONDS_PER_TARGET=${2:-30}
SEEDS=$(cd "$(dirname "$0")" && pwd)/corpus
LIST=$BUILD/tests/fuzz/targets.txt
[[ -f $LIST ]] || { echo "missing $LIST: configure with -DVANTREL_FUZZ=ON" >&2; exit 2; }

failed=()
while read -r name; do
  [[ -n $name ]] || continue
  work=$BUILD/fuzz-corpus/$name
  findings=$BUILD/fuzz-findings/$name
  mkdir -p "$work" "$findings"
  seeds=()
  [[ -d $SEEDS/$name ]] && seeds=("$SEEDS/$name")
  echo "== fuzz_$name for ${SECONDS_PER_TARGET} s"
  if ! "$BUILD/tests/fuzz/fuzz_$name" -max_total_time="$SECONDS_PER_TARGET" -timeout=20 \
      -rss_limit_mb=2560 -max_len=262144 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$work" "${seeds[@]}" 2>"$BUILD/fuzz-$name.log"; then
    failed+=("$name")
    tail -n 40 "$BUILD/fuzz-$name.log"
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$BUILD/fuzz-$name.log" | tail -n 2
  fi
done <"$LIST"

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz findings in: ${failed[*]} (inputs under $BUILD/fuzz-findings)"
  exit 1
fi
echo "fuzz: no findings"
