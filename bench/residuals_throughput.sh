#!/usr/bin/env bash
# Whole-process time and memory of `vesk residuals` on a flatfile of 10^6
# recordings x 20 measures (about 30,000 events of 5 to 60 stations each):
# the summary on one thread and on all cores, then with --records, and the
# peak resident memory with GNU time.
#
#   bench/residuals_throughput.sh [path/to/vesk] [recordings]   # default: build/bench/vesk, 1000000
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
vesk="${1:-$root/build/bench/vesk}"
recordings="${2:-1000000}"
coefficients="$root/data/VESK_COEFS.TXT"
[ -x "$vesk" ] || { echo "no vesk at $vesk (cmake --workflow --preset bench)" >&2; exit 1; }

work="$(mktemp -d /tmp/vesk-residuals.XXXXXX)"
trap 'rm -rf "$work"' EXIT

echo "generating $recordings recordings x 20 measures ..."
awk -v rows="$recordings" 'BEGIN {
  srand(2027);
  split("PGA PGV SA(0.01) SA(0.02) SA(0.05) SA(0.1) SA(0.15) SA(0.2) SA(0.3) SA(0.4) SA(0.5) SA(0.75) SA(1.0) SA(1.5) SA(2.0) SA(3.0) SA(4.0) SA(5.0) SA(7.5) SA(10.0)", imts, " ");
  header = "event,mw,rrup,rjb,vs30";
  for (m = 1; m <= 20; m++) header = header "," imts[m];
  print header;
  n = 0; e = 0;
  while (n < rows) {
    mw = 5 + 2.5 * rand(); stations = 5 + int(56 * rand());
    for (s = 0; s < stations && n < rows; s++) {
      rrup = 2 + 298 * rand();
      line = sprintf("e%d,%.2f,%.2f,%.2f,%.0f", e, mw, rrup, rrup, 200 + 800 * rand());
      for (m = 1; m <= 20; m++) line = line sprintf(",%.4g", exp(-4 + 2 * (rand() - 0.5) * 2));
      print line; n++;
    }
    e++;
  }
}' > "$work/flatfile.csv"
ls -l "$work/flatfile.csv" | awk '{print "  " $5 " bytes"}'

cores="$(nproc)"
timed() {  # label, then the command
  local label="$1" start end
  shift
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v l="$label" 'BEGIN { printf "  %-32s %6.2f s\n", l, e - s }'
}

echo "vesk residuals, summary to /dev/null:"
timed "1 thread" "$vesk" residuals "$work/flatfile.csv" --quiet --coefs "$coefficients" --threads 1
timed "$cores threads" "$vesk" residuals "$work/flatfile.csv" --quiet --coefs "$coefficients" --threads "$cores"
timed "$cores threads, --records" "$vesk" residuals "$work/flatfile.csv" --quiet --coefs "$coefficients" --threads "$cores" \
  --records "$work/records.csv"

if [ -x /usr/bin/time ]; then
  echo "peak resident memory (GNU time), $cores threads:"
  kib=$( { /usr/bin/time -v "$vesk" residuals "$work/flatfile.csv" --quiet --coefs "$coefficients" --threads "$cores" \
           > /dev/null; } 2>&1 | awk '/Maximum resident set size/ {print $6}')
  echo "  $kib KiB"
fi
