#!/usr/bin/env bash
# Times vesk_tables against the least a run can cost (bench/floor.c: the
# same opens, locks, reads, truncation and write, nothing else) on the
# shipped coefficient file, and counts the instructions of one whole run.
#
#   bench/floor.sh [PROGRAM]     (default: build/bench, else build/release)
#   ROUNDS=20 RUNS=25 bench/floor.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${ROUNDS:-20}
runs=${RUNS:-25}

need() {  # need COMMAND PACKAGE
  command -v "$1" >/dev/null 2>&1 && return
  echo "installing $2" >&2
  apt-get update -qq >/dev/null && apt-get install -y -qq "$2" >/dev/null
}
need hyperfine hyperfine
need valgrind valgrind
need jq jq
need cc gcc

program=${1:-}
if [[ -z $program ]]; then
  for candidate in "$root/build/bench/vesk_tables" "$root/build/release/vesk_tables"; do
    if [[ -x $candidate ]]; then program=$candidate; break; fi
  done
fi
if [[ -z $program ]]; then
  (cd "$root" && cmake --workflow --preset bench >/dev/null)
  program=$root/build/bench/vesk_tables
fi
program=$(realpath "$program")

work=$(mktemp -d /tmp/vesk_floor.XXXXXX)
trap 'rm -rf "$work"' EXIT
cc -O2 -Wall -Wextra -o "$work/floor" "$root/bench/floor.c"
cp "$root/data/VESK_COEFS.TXT" "$work/"
cd "$work"

"$program" && [[ $(stat -c %s VESK_TABLES.OUT) == 14580 ]] || { echo "the program did not run cleanly" >&2; exit 1; }
./floor

echo "program: $program"
echo "floor:   bench/floor.c (cc -O2)"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg)"

# Rounds alternate which command goes first; each round runs both.
for ((r = 1; r <= rounds; ++r)); do
  if ((r % 2)); then order=("./floor" "$program"); else order=("$program" "./floor"); fi
  hyperfine -N --warmup 5 --runs "$runs" --export-json "round$r.json" "${order[@]}" >/dev/null 2>&1
  jq -r --arg p "$program" \
    '.results[] | (if .command == $p then "program" else "floor" end) as $c | .times[] | "\($c) \(.)"' \
    "round$r.json" >>times.txt
  # Each round's medians, for the median of the per-round ratios.
  jq -r --arg p "$program" \
    '[.results[] | {(if .command == $p then "program" else "floor" end): .median}] | add | "\(.program / .floor)"' \
    "round$r.json" >>ratios.txt
  jq -r --arg p "$program" \
    '[.results[] | {(if .command == $p then "program" else "floor" end): (.user + .system)}] | add | "\(.program / .floor)"' \
    "round$r.json" >>cpu_ratios.txt
done

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
program_median=$(awk '$1 == "program" {print $2}' times.txt | median)
floor_median=$(awk '$1 == "floor" {print $2}' times.txt | median)
echo
echo "wall time, $rounds alternating rounds of $runs runs each:"
awk -v p="$program_median" -v f="$floor_median" 'BEGIN {
  printf "  program median %.3f ms\n  floor   median %.3f ms\n  ratio program/floor (of medians) %.2f\n", p * 1e3, f * 1e3, p / f }'
echo "  median of the per-round ratios   $(median <ratios.txt | awk '{printf "%.2f", $1}')"
echo "  median of the per-round ratios of user+system time $(median <cpu_ratios.txt | awk '{printf "%.2f", $1}')"

echo
echo "instructions of one whole run (valgrind --tool=callgrind):"
valgrind --tool=callgrind --callgrind-out-file=floor.cg ./floor 2>&1 | awk '/Collected/ {print "  floor   " $NF}'
valgrind --tool=callgrind --callgrind-out-file=program.cg "$program" 2>&1 | awk '/Collected/ {print "  program " $NF}'
echo
echo "top functions of the program (self cost):"
callgrind_annotate program.cg 2>/dev/null | awk '/file:function/ {on = 1; getline; next} on && NF {print; if (++n == 10) exit}'
