#!/usr/bin/env bash
# Times vesk_tables against the least a run can cost (bench/floor.c: the
# program's own system calls on the shipped coefficient file, nothing else,
# linked statically as the release program is) and counts the instructions
# of one whole run of each.
#
# On a shared machine the second command of a hyperfine pair runs in a
# different state (caches, frequency, neighbours' load) than the first, so
# one order alone flatters or punishes. Rounds alternate the order; the
# ratio of medians is taken over the program-first rounds and over the
# floor-first rounds, and the balanced ratio is their geometric mean. The
# same measurement of the floor against itself (the same file under a
# second name, its absolute path) shows what the method reads when both
# commands are equal: about 1.00.
#
#   bench/floor.sh [PROGRAM]     (default: build/bench, else build/release)
#   ROUNDS=40 RUNS=15 bench/floor.sh   (rounds of runs of each command)
#   FLOOR_LINK=dynamic bench/floor.sh   # the floor linked against the shared C library
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${ROUNDS:-40}
runs=${RUNS:-15}
floor_link=${FLOOR_LINK:-static}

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
link_flags=()
[[ $floor_link == static ]] && link_flags=(-static)
cc -O2 -Wall -Wextra "${link_flags[@]}" -o "$work/floor" "$root/bench/floor.c"
cp "$root/data/VESK_COEFS.TXT" "$work/"
cd "$work"

"$program" && [[ $(stat -c %s VESK_TABLES.OUT) == 14580 ]] || { echo "the program did not run cleanly" >&2; exit 1; }
./floor

echo "program: $program ($(file -b "$program" | grep -o 'statically linked\|dynamically linked'))"
echo "floor:   bench/floor.c (cc -O2, $floor_link)"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (before)"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# balanced NAME COMMAND BASE: alternating rounds of COMMAND and BASE. Each
# round gives the ratio of the two medians, measured within a fraction of a
# second of each other; each order gives the median of its rounds' ratios
# (a burst of load on the machine spoils a round, not the figure); the
# balanced ratio is the geometric mean of the two orders' figures.
balanced() {
  local name=$1 command=$2 base=$3 r first
  rm -f "$name".*.times "$name".*.ratios
  for ((r = 1; r <= rounds; ++r)); do
    if ((r % 2)); then first=command; order=("$command" "$base"); else first=base; order=("$base" "$command"); fi
    hyperfine -N --warmup 3 --runs "$runs" --export-json "$name.round$r.json" "${order[@]}" >/dev/null 2>&1
    jq -r --arg c "$command" '.results[] | (if .command == $c then "command" else "base" end) as $w | .times[] | "\($w) \(.)"' \
      "$name.round$r.json" >>"$name.$first-first.times"
    jq -r --arg c "$command" '[.results[] | {(if .command == $c then "command" else "base" end): .median}] | add | "\(.command / .base)"' \
      "$name.round$r.json" >>"$name.$first-first.ratios"
  done
  local figures=() o c b
  for o in command base; do
    c=$(awk '$1 == "command" {print $2}' "$name.$o-first.times" | median)
    b=$(awk '$1 == "base" {print $2}' "$name.$o-first.times" | median)
    figures+=("$(median <"$name.$o-first.ratios")")
    awk -v o="$o" -v c="$c" -v b="$b" -v n="$name" -v q="${figures[-1]}" 'BEGIN {
      label = (o == "command") ? n " first" : "floor first"
      printf "  %-18s medians %s %.3f ms, floor %.3f ms; median of the rounds ratios %.3f\n", label ":", n, c * 1e3, b * 1e3, q }'
  done
  awk -v a="${figures[0]}" -v b="${figures[1]}" -v n="$name" 'BEGIN {
    printf "  balanced ratio %s/floor: %.3f\n", n, sqrt(a * b) }'
}

echo
echo "wall time, $rounds rounds of $runs runs of each command, the order alternating:"
balanced program "$program" ./floor
echo "the method's check, the floor against itself:"
balanced floor_again "$work/floor" ./floor
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (after)"

echo
echo "instructions of one whole run (valgrind --tool=callgrind):"
valgrind --tool=callgrind --callgrind-out-file=floor.cg ./floor 2>&1 | awk '/Collected/ {print "  floor   " $NF}'
valgrind --tool=callgrind --callgrind-out-file=program.cg "$program" 2>&1 | awk '/Collected/ {print "  program " $NF}'
echo
echo "top functions of the program (self cost):"
callgrind_annotate program.cg 2>/dev/null | awk '/file:function/ {on = 1; getline; next} on && NF {print; if (++n == 12) exit}' |
  sed -E 's/\(([^()]|\([^()]*\))*\)//g; s/ \[[^]]*\]$//' 
