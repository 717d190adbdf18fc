#!/usr/bin/env bash
# The built `vesk` under pressure: too little address space for its threads
# or its output, coefficient "files" that never end, SIGINT and SIGTERM in
# the middle of a run. Each case must end within its time limit, with its
# exit status and its message, never abort, and leave whole rows only.
#
#   bash tests/tool/resources_test.sh VESK COEFFICIENT_FILE
#
# (Limits on the number of processes do not hold for root, so the refused
# threads are made by a limit on address space.)
set -uo pipefail
export LC_ALL=C.UTF-8
vesk=$(realpath "$1")
coefficients=$(realpath "$2")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$coefficients" VESK_COEFS.TXT
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

{ echo 'mw,rrup,rjb,vs30,period'; yes '7,10,10,760,1' | head -n 200000; } > scenarios.csv

# Every line of standard output ends with its line feed, and none is cut.
rows_whole() {
  [[ ! -s $1 ]] && return 0
  [[ $(tail -c 1 "$1" | od -An -c | tr -d ' ') == '\n' ]] || return 1
  awk -F, 'NR == 1 { fields = NF } NF != fields { bad = 1 } END { exit bad }' "$1"
}

# case NAME STATUS ERROR_TEXT SECONDS COMMAND...: runs the command with its
# time limit; its exit status and standard error must match.
case_of() {
  local name=$1 status=$2 text=$3 seconds=$4
  shift 4
  timeout -s KILL "$seconds" "$@" > out.csv 2> err.txt
  got=$?
  [[ $got =~ ^$status$ ]] || fail "$name: exit status $got, not $status: $(head -c 300 err.txt)"
  [[ -z $text ]] || grep -qF -- "$text" err.txt || fail "$name: no \"$text\" in: $(head -c 300 err.txt)"
  grep -q 'terminate called' err.txt && fail "$name: aborted"
  rows_whole out.csv || fail "$name: a row is cut"
}

# A build with sanitizers cannot start under a limit on address space
# (their shadow memory alone is larger): those cases are for the others.
if bash -c 'prlimit --as=300000000 "$1" --version; exit $?' _ "$vesk" > /dev/null 2>&1; then
  # Threads that the system refuses: the run goes on with fewer, and says so.
  # What the threads that did start leave of the address space may still be
  # too little for their buffers (the C library's per-thread heaps): then the
  # run ends as out of memory, its rows whole.
  case_of threads_refused '[01]' 'cannot start 1024 threads: Resource temporarily unavailable; going on with' 60 \
    prlimit --as=1500000000 "$vesk" scenarios --threads 1024 scenarios.csv
  if [[ $got == 0 && $(wc -l < out.csv) != 200001 ]]; then fail "threads_refused: $(wc -l < out.csv) lines, not 200001"; fi
  if [[ $got == 1 ]] && ! grep -qF 'vesk scenarios: out of memory' err.txt; then fail "threads_refused: $(cat err.txt)"; fi
  case_of threads_refused_arena 0 'going on with' 60 \
    env MALLOC_ARENA_MAX=1 prlimit --as=1500000000 "$vesk" scenarios --threads 1024 scenarios.csv
  [[ $(wc -l < out.csv) == 200001 ]] || fail "threads_refused_arena: $(wc -l < out.csv) lines, not 200001"

  # Output far larger than the address space: trellis writes as it goes.
  case_of trellis_streamed 0 '' 60 \
    prlimit --as=300000000 "$vesk" trellis --mw 5,5.5,6,6.5,7 --period 0.01,0.2,1,3,-1 --points 100000
  [[ $(wc -l < out.csv) == 2500001 ]] || fail "trellis_streamed: $(wc -l < out.csv) lines, not 2500001"
else
  echo "the address-space cases are left out: $vesk cannot start under a limit on address space"
fi

# Coefficient sources that never end.
mkfifo endless
(yes '0 0 0 0 0 0 0 0' > endless) 2>/dev/null &
case_of coefficients_fifo 1 'more than 64 MiB read without a whole table' 20 \
  "$vesk" scenarios --coefs endless scenarios.csv
case_of coefficients_dev_zero 1 'more than 64 MiB read without a whole table' 20 \
  "$vesk" scenarios --coefs /dev/zero scenarios.csv
case_of check_dev_zero 1 'larger than 64 MiB' 20 "$vesk" check /dev/zero
case_of spectrum_dev_zero 1 'more than 64 MiB read without a whole table' 20 \
  "$vesk" spectrum --coefs /dev/zero --mw 7 --rrup 10
case_of trellis_dev_zero 1 'more than 64 MiB read without a whole table' 20 \
  "$vesk" trellis --coefs /dev/zero --mw 7 --period 1

# A stop signal while scenarios wait for more input: the rows read are
# written whole, and the status is the shell's for that signal.
for signal in INT TERM; do
  mkfifo "input_$signal"
  (head -n 1001 scenarios.csv; sleep 30) > "input_$signal" &
  feeder=$!
  "$vesk" scenarios --threads 4 "input_$signal" > out.csv 2> err.txt &
  run=$!
  for ((i = 0; i < 100; i += 1)); do [[ $(wc -l < out.csv) == 1001 ]] && break; sleep 0.05; done
  kill "-$signal" "$run"
  started=$(date +%s%N)
  wait "$run"
  got=$?
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
  kill "$feeder" 2>/dev/null
  expected=$([[ $signal == INT ]] && echo 130 || echo 143)
  [[ $got == "$expected" ]] || fail "SIG$signal: exit status $got, not $expected: $(cat err.txt)"
  grep -qF "stopped by SIG$signal" err.txt || fail "SIG$signal: no message in: $(cat err.txt)"
  [[ $(wc -l < out.csv) == 1001 ]] || fail "SIG$signal: $(wc -l < out.csv) lines, not 1001"
  rows_whole out.csv || fail "SIG$signal: a row is cut"
  ((elapsed_ms < 2000)) || fail "SIG$signal: took $elapsed_ms ms to stop"
done

# A stop signal in the middle of a long file: the blocks read are written,
# whole rows only, and no more is read.
{ echo 'mw,rrup,rjb,vs30,period'; yes '7,10,10,760,1' | head -n 5000000; } > long.csv
"$vesk" scenarios --threads 2 long.csv > out.csv 2> err.txt &
run=$!
for ((i = 0; i < 200; i += 1)); do (($(stat -c %s out.csv) > 1000000)) && break; sleep 0.02; done
kill -INT "$run"
wait "$run"
got=$?
[[ $got == 130 ]] || fail "SIGINT mid-file: exit status $got, not 130: $(cat err.txt)"
rows_whole out.csv || fail "SIGINT mid-file: a row is cut"
lines=$(wc -l < out.csv)
((lines > 1 && lines < 5000001)) || fail "SIGINT mid-file: $lines lines"

# A stop signal while residuals has its records file under way: no records
# file, no temporary file, nothing on standard output.
{ echo 'event,mw,rrup,rjb,vs30,PGA'; yes 'a,7,10,10,760,0.2' | head -n 3000000; } > flat.csv
mkdir records
"$vesk" residuals --quiet --threads 2 flat.csv --records records/r.csv > out.csv 2> err.txt &
run=$!
for ((i = 0; i < 500; i += 1)); do compgen -G 'records/.r.csv.vesk-*' > /dev/null && break; sleep 0.02; done
kill -INT "$run"
wait "$run"
got=$?
[[ $got == 130 ]] || fail "SIGINT in residuals: exit status $got, not 130: $(cat err.txt)"
[[ -z $(ls -A records) ]] || fail "SIGINT in residuals: left $(ls -A records)"
[[ ! -s out.csv ]] || fail "SIGINT in residuals: wrote $(head -c 200 out.csv)"

# Usage errors: the cause and where the options are, two lines.
case_of threads_not_a_number 2 '--threads: "abc" is not a whole number' 10 "$vesk" scenarios --threads abc scenarios.csv
[[ $(wc -l < err.txt) == 2 ]] || fail "threads_not_a_number: $(wc -l < err.txt) lines of message"
grep -qF "Run 'vesk scenarios --help' for the options." err.txt || fail "usage: no pointer to --help"

# A value with a NUL and a CR is quoted with escapes, on one line (--quiet:
# without the note of the defaults taken).
printf 'mw,rrup,rjb,vs30,period\n7,1\r0\0x,10,760,1\n' > control.csv
case_of control_bytes 1 'column rrup: found "1\r0\0x": not a number' 10 "$vesk" scenarios --quiet control.csv
[[ $(wc -l < err.txt) == 1 ]] || fail "control_bytes: the message is not one line"

((failures == 0)) && echo "all cases pass"
exit $((failures > 0))
