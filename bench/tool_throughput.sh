#!/usr/bin/env bash
# Whole-process throughput and memory of `vesk scenarios`: generates CSV
# files of random scenarios (10 thousand and 10 million rows), times the
# 10-million-row run on one thread and on all cores (output to /dev/null),
# and measures the peak resident memory of both sizes with GNU time.
#
#   bench/tool_throughput.sh [path/to/vesk]   # default: build/bench/vesk
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
vesk="${1:-$root/build/bench/vesk}"
coefficients="$root/data/VESK_COEFS.TXT"
[ -x "$vesk" ] || { echo "no vesk at $vesk (cmake --workflow --preset bench)" >&2; exit 1; }

work="$(mktemp -d /tmp/vesk-throughput.XXXXXX)"
trap 'rm -rf "$work"' EXIT

generate() {  # rows file
  awk -v rows="$1" 'BEGIN {
    srand(12345);
    split("0.01 0.02 0.05 0.1 0.2 0.3 0.5 1 2 3 5 10 0 -1", periods, " ");
    print "id,mw,rrup,rjb,frv,fnm,ztor,dip,vs30,z25,period";
    for (i = 0; i < rows; i++) {
      rrup = rand() * 300; frv = rand() < 0.3 ? 1 : 0; fnm = (frv == 0 && rand() < 0.3) ? 1 : 0;
      mw = 4 + 4 * rand(); rjb = rrup * rand();
      ztor = 15 * rand(); if (ztor > rrup) ztor = rrup; ztor = int(ztor * 100) / 100;  # no site nearer than the rupture top, as printed
      printf "%d,%.2f,%.3f,%.3f,%d,%d,%.2f,%.1f,%.1f,%.3f,%s\n", i, mw, rrup, rjb,
             frv, fnm, ztor, 10 + 80 * rand(), 150 + 1350 * rand(), 8 * rand(), periods[1 + int(rand() * 14)];
    }
  }' > "$2"
}

echo "generating 10 thousand and 10 million rows ..."
generate 10000 "$work/10k.csv"
generate 10000000 "$work/10m.csv"
ls -l "$work"/*.csv | awk '{print "  " $5 " bytes  " $9}'

cores="$(nproc)"
run() {  # threads file
  "$vesk" scenarios "$2" --coefs "$coefficients" --threads "$1" > /dev/null
}

rate() {  # threads
  local start end
  start=$(date +%s.%N)
  run "$1" "$work/10m.csv"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v t="$1" 'BEGIN { printf "  %2d thread(s): %6.2f s, %5.2f M rows/s\n", t, e - s, 10 / (e - s) }'
}

echo "vesk scenarios, 10 million rows, output to /dev/null:"
rate 1
rate "$cores"

if [ -x /usr/bin/time ]; then
  echo "peak resident memory (GNU time):"
  for size in 10k 10m; do
    for threads in 1 "$cores"; do
      kib=$( { /usr/bin/time -v "$vesk" scenarios "$work/$size.csv" --coefs "$coefficients" --threads "$threads" > /dev/null; } 2>&1 |
             awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
      printf "  %s rows, %2d thread(s): %s KiB\n" "$size" "$threads" "$kib"
    done
  done
else
  echo "no /usr/bin/time: peak memory not measured"
fi
