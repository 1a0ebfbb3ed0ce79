#!/usr/bin/env bash
# Benchmark: the cost of looking for wide (UTF-16 without a byte-order mark)
# strings, and reading them out of binaries beside the usual pipeline.
#
#   bench/run-bench-wide.sh BUILD_DIR [TEXT_FILE...]
#
# 1. The 1 GiB text corpus of run-bench.sh (or the TEXT_FILEs given):
#    `vantrel-cli` as it reads (wide strings looked for in every raw byte)
#    beside `vantrel-cli --raw` (the bytes alone; the corpus holds no format
#    to look inside, so the wide scan is all that differs), alternating,
#    three runs each, the best of each shown with the load beside.
# 2. A corpus of binaries with wide strings (VANTREL_BENCH_WIDE_MIB MiB,
#    64 by default, made here with python3): `vantrel-cli` beside
#    `strings -a; strings -el; strings -eb | rg -o | sort -f -u`.
# Installs binutils (strings), ripgrep, GNU time and python3 when missing.
# Prints figures and exits 0: it is not a test.
set -uo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

bench_build_dir "BUILD_DIR [TEXT_FILE...]" "$@"
shift
bench_needs_built "$CLI"
bench_needs_tools "binutils ripgrep time python3" strings rg python3 /usr/bin/time timeout
# shellcheck disable=SC2034  # bench_timed reads it
LIMIT=${VANTREL_BENCH_CORPUS_LIMIT:-1200}
WIDE_MIB=${VANTREL_BENCH_WIDE_MIB:-64}
bench_input_files "$@"
bench_work_folder bench-wide

row() { printf '%-52s %9s %9s %11s\n' "$1" "$2" "$3" "$4"; }
header() { printf '\n%-52s %9s %9s %11s\n' "command" "wall s" "peak MiB" "addresses"; }
shown() { [[ $STATUS == ok ]] && printf '%.2f' "$WALL" || echo "$STATUS"; }

text_bytes=$(bench_total_bytes "${INPUT[@]}")
echo
echo "== wide-string scan on text: ${#INPUT[@]} files, $((text_bytes / 1048576)) MiB; load $(bench_load)"
cat "${INPUT[@]}" >/dev/null  # into the page cache
best_wide="" best_plain="" wide_status=ok plain_status=ok
for round in 1 2 3; do
  bench_timed /dev/null "$CLI" --no-exclude -o "$WORK/wide.txt" "${INPUT[@]}"
  [[ $STATUS == ok ]] && best_wide=$(bench_best "$best_wide" "$WALL") || wide_status=$STATUS
  wide_rss=$RSS
  bench_timed /dev/null "$CLI" --no-exclude --raw -o "$WORK/plain.txt" "${INPUT[@]}"
  [[ $STATUS == ok ]] && best_plain=$(bench_best "$best_plain" "$WALL") || plain_status=$STATUS
  plain_rss=$RSS
  echo "   round $round: load $(bench_load)"
done
header
STATUS=$wide_status WALL=${best_wide:-0}
row "vantrel-cli (wide strings looked for)" "$(shown)" "$wide_rss" "$(lines_of "$WORK/wide.txt")"
STATUS=$plain_status WALL=${best_plain:-0}
row "vantrel-cli --raw (the bytes alone)" "$(shown)" "$plain_rss" "$(lines_of "$WORK/plain.txt")"
echo
echo "wide / raw: time $(ratio "${best_wide:-0}" "$wide_status" "${best_plain:-0}" "$plain_status") (goal: at most 1.03)"
cmp -s "$WORK/wide.txt" "$WORK/plain.txt" && echo "results byte-identical" || echo "results DIFFER"

# ---- binaries with wide strings ------------------------------------------
read -r -d '' MAKE_BINARIES_PY <<'PY'
import os, random, sys
folder, total = sys.argv[1], int(sys.argv[2]) << 20
random.seed(20)
# Filler of NULs and bytes above 0x7F: no text of its own.
filler = bytes((b | 0x80) if b & 1 else 0 for b in range(256))
files, n = 16, 0
for f in range(files):
    parts, size = [], 0
    while size < total // files:
        blob = os.urandom(random.randint(200, 4000)).translate(filler)
        n += 1
        address = f"user{n}@host{n % 997}.example"
        wide = address.encode("utf-16-le" if n % 2 else "utf-16-be")
        parts += [blob, b"\0\0" + wide + b"\0\0"]
        size += len(blob) + len(wide) + 4
    with open(os.path.join(folder, f"program{f}.bin"), "wb") as out:
        out.write(b"".join(parts))
print(n)
PY
mkdir -p "$WORK/binaries"
made=$(python3 -c "$MAKE_BINARIES_PY" "$WORK/binaries" "$WIDE_MIB")
mapfile -t BINARIES < <(ls "$WORK"/binaries/*.bin)
cat "${BINARIES[@]}" >/dev/null
echo
echo "== binaries: ${#BINARIES[@]} files, $WIDE_MIB MiB, $made distinct wide addresses (half little, half big endian); load $(bench_load)"
header
bench_timed /dev/null "$CLI" --no-exclude -o "$WORK/v-bin.txt" "${BINARIES[@]}"
v_wall=$WALL v_status=$STATUS
row "vantrel-cli --no-exclude (whole job)" "$(shown)" "$RSS" "$(lines_of "$WORK/v-bin.txt")"
# shellcheck disable=SC2317  # run by the bash -c below
strings_scan() {
  { strings -a "$@"; strings -a -el "$@"; strings -a -eb "$@"; } | rg -o -a "$PATTERN" | LC_ALL=C sort -f -u
}
export -f strings_scan
export PATTERN
bench_timed "$WORK/s-bin.txt" bash -c 'strings_scan "$@"' _ "${BINARIES[@]}"
s_wall=$WALL s_status=$STATUS
row "strings -a, -el, -eb | rg -o | sort -f -u" "$(shown)" "$RSS" "$(lines_of "$WORK/s-bin.txt")"
echo
echo "vantrel / strings pipeline: time $(ratio "$v_wall" "$v_status" "$s_wall" "$s_status")"
exit 0
