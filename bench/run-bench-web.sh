#!/usr/bin/env bash
# Benchmark: vantrel-cli on a crawl (.warc.gz, most pages gzip-encoded) beside
# the pipeline a user would build from Python's standard library, and the
# cost of reading HTML pages as pages (their text) against their raw scan.
#
#   bench/run-bench-web.sh BUILD_DIR [PAGES]
#
# Installs ripgrep, GNU time and python3 from Debian's packages when they are
# missing, makes the corpus under BUILD_DIR/bench-web-corpus-PAGES once
# (make-web-corpus.py: PAGES pages, 10,000 by default, as crawl.warc.gz and
# as a folder of .html files), then runs each command of a pair in turn,
# REPEAT times (3 by default), and prints the best wall time, the peak memory
# and the addresses of each, the ratio, and the load beside. It prints figures
# and exits 0: it is not a test.
set -uo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

bench_build_dir "BUILD_DIR [PAGES]" "$@"
PAGES=${2:-10000}
REPEAT=${REPEAT:-3}
CORPUS=$BUILD/bench-web-corpus-$PAGES
LIMIT=${VANTREL_BENCH_CORPUS_LIMIT:-1200}
bench_needs_built "$CLI"
bench_needs_tools "ripgrep time python3" rg python3 /usr/bin/time timeout

[[ -f $CORPUS/corpus.done ]] || bench_make_corpus "$CORPUS" python3 "$BENCH_HERE/make-web-corpus.py" --pages "$PAGES" "$CORPUS"
CRAWL=$CORPUS/crawl.warc.gz
PAGE_DIR=$CORPUS/pages
bench_work_folder bench-web-work

# The user's pipeline: every record of the crawl read with gzip, each HTTP
# response's body taken out of its chunks and decoded (gzip, deflate), its
# references decoded with html.unescape and its %40 with unquote, then
# scanned by ripgrep and made unique by sort.
read -r -d '' WARC_TEXT_PY <<'PY'
import gzip, html, sys, urllib.parse, zlib
out = sys.stdout.buffer
def dechunk(body):
    data, at = b"", 0
    while True:
        end = body.index(b"\r\n", at)
        size = int(body[at:end].split(b";")[0], 16)
        if size == 0:
            return data
        data += body[end + 2:end + 2 + size]
        at = end + 2 + size + 2
with gzip.open(sys.argv[1], "rb") as warc:
    while True:
        line = warc.readline()
        if not line:
            break
        if not line.startswith(b"WARC/"):
            continue
        fields = {}
        for field in iter(warc.readline, b"\r\n"):
            name, _, value = field.decode("latin-1").partition(":")
            fields[name.strip().lower()] = value.strip()
        block = warc.read(int(fields["content-length"]))
        if fields.get("warc-type") != "response":
            out.write(block)
            continue
        head, _, body = block.partition(b"\r\n\r\n")
        out.write(head + b"\n")
        lower = head.lower()
        if b"transfer-encoding: chunked" in lower:
            body = dechunk(body)
        if b"content-encoding: gzip" in lower:
            body = gzip.decompress(body)
        elif b"content-encoding: deflate" in lower:
            body = zlib.decompress(body)
        text = html.unescape(body.decode("utf-8", "replace"))
        out.write(urllib.parse.unquote(text).encode("utf-8", "replace") + b"\n")
PY

# run_pair NAME_A "CMD_A" NAME_B "CMD_B": each command (a bash command line
# writing the addresses to $OUT) run REPEAT times, alternating; prints each
# one's best time, peak memory and addresses, then A / B.
run_pair() {
  local name_a=$1 cmd_a=$2 name_b=$3 cmd_b=$4 best_a="" best_b="" rss_a=0 rss_b=0 st_a=ok st_b=ok
  for ((i = 0; i < REPEAT; i++)); do
    export OUT=$WORK/a.txt; bench_timed /dev/null bash -c "$cmd_a"
    best_a=$(bench_best "$best_a" "$WALL"); rss_a=$RSS; [[ $STATUS == ok ]] || st_a=$STATUS
    export OUT=$WORK/b.txt; bench_timed /dev/null bash -c "$cmd_b"
    best_b=$(bench_best "$best_b" "$WALL"); rss_b=$RSS; [[ $STATUS == ok ]] || st_b=$STATUS
  done
  printf '%-52s %9.2f %9s %11s\n' "$name_a" "$best_a" "$rss_a" "$(lines_of "$WORK/a.txt")"
  printf '%-52s %9.2f %9s %11s\n' "$name_b" "$best_b" "$rss_b" "$(lines_of "$WORK/b.txt")"
  printf '%-52s %9s\n' "ratio (first / second)" "$(ratio "$best_a" "$st_a" "$best_b" "$st_b")"
}
export CLI PATTERN CRAWL PAGE_DIR WARC_TEXT_PY

echo
echo "   machine: $(nproc) cores, load $(bench_load) ($(uptime | sed 's/.*up/up/'));"
echo "   $(python3 --version); $(rg --version 2>/dev/null | head -n 1); best of $REPEAT runs, alternating."
cat "$CRAWL" "$PAGE_DIR"/* >/dev/null  # into the page cache
printf '\n== crawl: %s pages, %s KiB .warc.gz, %s distinct addresses made\n' "$PAGES" \
  "$(( $(stat -c %s "$CRAWL") / 1024 ))" "$(awk '$1 == "distinct_addresses" { print $2 }' "$CORPUS/corpus.done")"
printf '%-52s %9s %9s %11s\n' "command" "wall s" "peak MiB" "addresses"
run_pair "vantrel-cli crawl.warc.gz" '"$CLI" --no-exclude -o "$OUT" "$CRAWL" 2>/dev/null' \
         "python3 gzip+html.unescape | rg -o -a | sort -f -u" \
         'python3 -c "$WARC_TEXT_PY" "$CRAWL" | rg -o -a "$PATTERN" | LC_ALL=C sort -f -u >"$OUT"'

printf '\n== the same %s pages as .html files: their text against their raw scan\n' "$PAGES"
printf '%-52s %9s %9s %11s\n' "command" "wall s" "peak MiB" "addresses"
run_pair "vantrel-cli pages/ (bytes and text)" '"$CLI" --no-exclude -o "$OUT" "$PAGE_DIR" 2>/dev/null' \
         "vantrel-cli --raw pages/" '"$CLI" --no-exclude --raw -o "$OUT" "$PAGE_DIR" 2>/dev/null'
echo "   load after: $(bench_load)"
exit 0
