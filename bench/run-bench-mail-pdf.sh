#!/usr/bin/env bash
# Benchmark: vantrel-cli on PDFs and on an mbox mailbox, beside extracting the
# text with the usual tools and scanning that.
#
#   bench/run-bench-mail-pdf.sh BUILD_DIR
#
# Installs poppler-utils (pdftotext), ripgrep, GNU time and python3 from
# Debian's packages when they are missing, makes the corpus under
# BUILD_DIR/bench-mail-pdf-corpus once (vantrel-make-mail-pdf-corpus: 50 PDFs
# of 40 pages, an mbox of 100,000 mails with base64 bodies), then prints wall
# time, peak memory and the number of addresses of each command, and the
# ratios. The plain scan after text extraction is `vantrel-cli --raw -o OUT -`
# when the CLI has it, otherwise `rg -o -a | sort -f -u`. Every command runs
# under a timeout; the script prints figures and exits 0: it is not a test.
set -uo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

bench_build_dir BUILD_DIR "$@"
MAKE_CORPUS=$BUILD/bench/vantrel-make-mail-pdf-corpus
CORPUS=$BUILD/bench-mail-pdf-corpus
bench_needs_built "$CLI" "$MAKE_CORPUS"
LIMIT=${VANTREL_BENCH_CORPUS_LIMIT:-1200}

# ---- tools ---------------------------------------------------------------
bench_needs_tools "poppler-utils ripgrep time python3" pdftotext rg python3 /usr/bin/time timeout

# ---- corpus --------------------------------------------------------------
[[ -f $CORPUS/corpus.done ]] || bench_make_corpus "$CORPUS" "$MAKE_CORPUS" "$CORPUS"
mapfile -t PDFS < <(awk -v dir="$CORPUS" '$1 == "pdf" { print dir "/" $2 }' "$CORPUS/corpus.done")
MBOX=$CORPUS/$(awk '$1 == "mbox" { print $2 }' "$CORPUS/corpus.done")
count_of() { awk -v key="$1" '$1 == key { print $2 }' "$CORPUS/corpus.done"; }
[[ ${#PDFS[@]} -gt 0 && -f $MBOX ]] || { echo "incomplete corpus in $CORPUS" >&2; exit 2; }

bench_work_folder bench-work

# The plain scan of extracted text, reading standard input and writing one
# address per line to the file named by its one argument (its summary is not
# one of the figures).
if "$CLI" --help 2>&1 | grep -q -- '--raw'; then
  SCAN_NAME="vantrel-cli --raw -"
  scan_stage=(bash -c '"$0" --no-exclude --raw -o "$1" - 2>/dev/null' "$CLI")
else
  SCAN_NAME="rg -o -a | sort -f -u"
  scan_stage=(bash -c 'rg -o -a "$0" | LC_ALL=C sort -f -u >"$1"' "$PATTERN")
fi

# The text of every PDF, one after another, as pdftotext gives it.
pdf_text=(bash -c 'for f; do pdftotext -q "$f" -; done' _ "${PDFS[@]}")

# Every header (as it stands and decoded) and every leaf part's decoded
# content of an mbox mailbox, through Python's standard mail parser.
read -r -d '' MAIL_TEXT_PY <<'PY'
import email.header, mailbox, sys
out = sys.stdout.buffer
for message in mailbox.mbox(sys.argv[1], create=False):
    for name, value in message.items():
        out.write(f"{name}: {value}\n".encode("utf-8", "replace"))
        try:
            decoded = email.header.make_header(email.header.decode_header(str(value)))
            out.write(str(decoded).encode("utf-8", "replace") + b"\n")
        except Exception:
            pass
    for part in message.walk():
        if not part.is_multipart():
            payload = part.get_payload(decode=True)
            if payload:
                out.write(payload + b"\n")
PY
mail_text=(python3 -c "$MAIL_TEXT_PY" "$MBOX")

# ---- measuring -----------------------------------------------------------
# run_timed STAGE1 [| STAGE2]: runs one stage, or two joined by a pipe, each
# under `timeout LIMIT` and GNU time. Sets WALL (seconds, the whole pipeline),
# RSS (MiB: the peak of one stage, or the sum of both stages' peaks) and
# STATUS (ok, timeout or failed).
run_timed() {
  local first=() second=()
  while [[ $# -gt 0 && $1 != "|" ]]; do first+=("$1"); shift; done
  [[ $# -gt 0 ]] && { shift; second=("$@"); }
  local t1=$WORK/time1 t2=$WORK/time2
  rm -f "$t1" "$t2"
  local start=$EPOCHREALTIME
  if [[ ${#second[@]} -eq 0 ]]; then
    /usr/bin/time -f '%e %M' -o "$t1" timeout "$LIMIT" "${first[@]}" >/dev/null 2>"$WORK/stderr"
  else
    /usr/bin/time -f '%e %M' -o "$t1" timeout "$LIMIT" "${first[@]}" 2>"$WORK/stderr" |
      /usr/bin/time -f '%e %M' -o "$t2" timeout "$LIMIT" "${second[@]}" >/dev/null
  fi
  local codes=("${PIPESTATUS[@]}")
  WALL=$(calc "$EPOCHREALTIME - $start")
  STATUS=ok
  for code in "${codes[@]}"; do
    [[ $code -eq 124 ]] && STATUS=timeout
    [[ $code -ne 0 && $code -ne 124 && $STATUS == ok ]] && STATUS=failed
  done
  local kb=0 line
  for f in "$t1" "$t2"; do
    [[ -f $f ]] || continue
    line=$(tail -n 1 "$f")
    kb=$((kb + ${line##* }))
  done
  RSS=$((kb / 1024))
}

shown() { [[ $STATUS == ok ]] && printf '%.2f' "$WALL" || echo "$STATUS"; }
row() { printf '%-46s %9s %9s %11s\n' "$1" "$2" "$3" "$4"; }
header() { printf '\n%-46s %9s %9s %11s\n' "command" "wall s" "peak MiB" "addresses"; }

echo
echo "   machine: $(nproc) cores; $(pdftotext -v 2>&1 | head -n 1); $(rg --version 2>/dev/null | head -n 1);"
echo "   $(python3 --version); plain scan: $SCAN_NAME; each figure is one run."
cat "${PDFS[@]}" "$MBOX" >/dev/null  # into the page cache

# ---- PDFs ----------------------------------------------------------------
pdf_bytes=$(bench_total_bytes "${PDFS[@]}")
echo
echo "== PDFs: ${#PDFS[@]} files, $((pdf_bytes / 1024)) KiB, $(count_of pdf_distinct_addresses) distinct addresses made (page text and Author)"
header
run_timed "$CLI" --no-exclude -o "$WORK/v-pdf.txt" "${PDFS[@]}"
v_wall=$WALL v_status=$STATUS v_rss=$RSS
row "vantrel-cli --no-exclude (whole job)" "$(shown)" "$RSS" "$(lines_of "$WORK/v-pdf.txt")"
[[ $STATUS == failed ]] && sed 's/^/   vantrel-cli: /' "$WORK/stderr"

run_timed "${pdf_text[@]}" "|" "${scan_stage[@]}" "$WORK/p-pdf.txt"
p_wall=$WALL p_status=$STATUS p_rss=$RSS
row "pdftotext each | $SCAN_NAME" "$(shown)" "$RSS" "$(lines_of "$WORK/p-pdf.txt")"

run_timed "${pdf_text[@]}"
t_wall=$WALL t_status=$STATUS
row "pdftotext each > /dev/null (extraction alone)" "$(shown)" "$RSS" "-"
echo
echo "vantrel / (pdftotext | scan): time $(ratio "$v_wall" "$v_status" "$p_wall" "$p_status")  peak memory $(ratio "$v_rss" "$v_status" "$p_rss" "$p_status")"
echo "vantrel / pdftotext alone:    time $(ratio "$v_wall" "$v_status" "$t_wall" "$t_status")"

# ---- mbox ----------------------------------------------------------------
echo
echo "== mbox: $(count_of mails) mails, $(( $(stat -c %s "$MBOX") / 1048576 )) MiB, $(count_of mail_distinct_addresses) distinct addresses made,"
echo "   plus one address-shaped Message-ID per mail"
header
run_timed "$CLI" --no-exclude -o "$WORK/v-mail.txt" "$MBOX"
v_wall=$WALL v_status=$STATUS v_rss=$RSS
row "vantrel-cli --no-exclude (whole job)" "$(shown)" "$RSS" "$(lines_of "$WORK/v-mail.txt")"
[[ $STATUS == failed ]] && sed 's/^/   vantrel-cli: /' "$WORK/stderr"

run_timed "${mail_text[@]}" "|" "${scan_stage[@]}" "$WORK/p-mail.txt"
p_wall=$WALL p_status=$STATUS p_rss=$RSS
row "python3 email decode | $SCAN_NAME" "$(shown)" "$RSS" "$(lines_of "$WORK/p-mail.txt")"

run_timed bash -c 'rg -o -a "$0" "$1" | LC_ALL=C sort -f -u >"$2"' "$PATTERN" "$MBOX" "$WORK/r-mail.txt"
r_wall=$WALL r_status=$STATUS
row "rg -o -a | sort -f -u on the raw mbox" "$(shown)" "$RSS" "$(lines_of "$WORK/r-mail.txt")"
run_timed bash -c 'rg -oa --no-unicode -j1 "$0" "$1" | wc -l >"$2"' "$PATTERN" "$MBOX" "$WORK/r1-mail.txt"
r1_wall=$WALL r1_status=$STATUS
row "rg -oa --no-unicode -j1 | wc -l on the raw mbox" "$(shown)" "$RSS" "$(tr -d ' ' <"$WORK/r1-mail.txt")"
echo
echo "vantrel / (python3 decode | scan): time $(ratio "$v_wall" "$v_status" "$p_wall" "$p_status")  peak memory $(ratio "$v_rss" "$v_status" "$p_rss" "$p_status")"
echo "vantrel / raw scan (bodies unread): time $(ratio "$v_wall" "$v_status" "$r_wall" "$r_status")"
echo "vantrel / rg -j1 raw scan alone (goal: at most 5): time $(ratio "$v_wall" "$v_status" "$r1_wall" "$r1_status")  (load $(bench_load))"
echo "(pipelines: wall time of the whole pipeline; peak MiB is the sum of both stages' peaks)"
echo
exit 0
