#!/usr/bin/env bash
# Peak memory and wall time of vesk_tables on coefficient files with a
# header line of 1, 10 and 100 MB, a first row line with a million extra
# numbers, and 1 GB of text after the table, next to a normal run.
# Fails if any peak exceeds the normal run's by more than 1 MiB, or if a
# run does not give the normal report.
#
# Then the peak of each `vesk` subcommand, small and large, the figures the
# man page's MEMORY section gives. Fails if a large scenarios or trellis
# run (100 times the rows) takes more than 4 MiB over its small run.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
program="$root/build/release/vesk_tables"
shipped="$root/data/VESK_COEFS.TXT"
allowance_kib=1024

if [ ! -x /usr/bin/time ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y time
fi

if [ ! -f "$root/build/release/build.ninja" ]; then
  (cd "$root" && cmake --preset release)
fi
(cd "$root" && cmake --build --preset release --target vesk_tables vesk_tool)

work="$(mktemp -d /tmp/vesk-memory.XXXXXX)"
trap 'rm -rf "$work"' EXIT

repeat_byte() {  # count byte: `count` copies of a character
  head -c "$1" /dev/zero | tr '\0' "$2"
}

make_long_header() {  # bytes output: the first header line made `bytes` longer
  { repeat_byte "$1" h; cat "$shipped"; } > "$2"
}

make_wide_row() {  # output: a million more numbers after the first row's 24th
  {
    head -n 5 "$shipped"
    sed -n 6p "$shipped" | tr -d '\r\n'
    { yes ' 1.5' || true; } | head -n 1000000 | tr -d '\n'
    printf '\r\n'
    tail -n +7 "$shipped"
  } > "$1"
}

make_trailing_text() {  # output: the table, then 1 GiB of further lines
  { cat "$shipped"; { yes $'text after the last row, never read\r' || true; } | head -c 1073741824; } > "$1"
}

# run name: runs the program on $work/$name.txt in a folder of its own and
# adds "name|seconds|KiB" to the results; the report must match the
# normal run's.
run() {
  local name="$1" folder="$work/$1"
  mkdir -p "$folder"
  mv "$work/$name.txt" "$folder/VESK_COEFS.TXT"
  local status=0
  (cd "$folder" && /usr/bin/time -f '%e %M' -o "$folder/time.txt" "$program" > "$folder/console.txt") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$name: exit status $status" >&2
    cat "$folder/console.txt" >&2
    exit 1
  fi
  if [ "$name" != normal ] && ! cmp -s "$folder/VESK_TABLES.OUT" "$work/normal/VESK_TABLES.OUT"; then
    echo "$name: the report differs from the normal run's" >&2
    exit 1
  fi
  local seconds kib
  read -r seconds kib < "$folder/time.txt"
  rm -f "$folder/VESK_COEFS.TXT"
  results+=("$name|$seconds|$kib")
}

results=()
cp "$shipped" "$work/normal.txt"
run normal
for mb in 1 10 100; do
  make_long_header $((mb * 1048576)) "$work/header_${mb}MB_line.txt"
  run "header_${mb}MB_line"
done
make_wide_row "$work/row_with_1M_extra_numbers.txt"
run row_with_1M_extra_numbers
make_trailing_text "$work/1GB_after_the_table.txt"
run 1GB_after_the_table

normal_kib="${results[0]##*|}"
failed=0
echo "| coefficient file | wall time | peak resident memory |"
echo "|---|---:|---:|"
for line in "${results[@]}"; do
  IFS='|' read -r name seconds kib <<< "$line"
  echo "| ${name//_/ } | $seconds s | $kib KiB |"
  if [ "$kib" -gt $((normal_kib + allowance_kib)) ]; then failed=1; fi
done
if [ "$failed" -ne 0 ]; then
  echo "a peak exceeds the normal run's ($normal_kib KiB) by more than $allowance_kib KiB" >&2
  exit 1
fi

# The subcommands of vesk.
tool="$root/build/release/vesk"
tool_folder="$work/tool"
mkdir -p "$tool_folder"
cp "$shipped" "$tool_folder/VESK_COEFS.TXT"
{ echo 'mw,rrup,rjb,vs30,period'; { yes '7,10,10,760,1' || true; } | head -n 2000000; } > "$tool_folder/2M.csv"
head -n 20001 "$tool_folder/2M.csv" > "$tool_folder/20k.csv"
magnitudes=$(seq -s, 5.0 0.1 7.9)

peak_kib() {  # arguments: the peak resident KiB of `vesk arguments`
  (cd "$tool_folder" && /usr/bin/time -f '%M' -o "$tool_folder/time.txt" "$tool" "$@" > /dev/null 2>&1)
  cat "$tool_folder/time.txt"
}

declare -A peak
peak[scenarios_20k_1]=$(peak_kib scenarios --threads 1 20k.csv)
peak[scenarios_2M_1]=$(peak_kib scenarios --threads 1 2M.csv)
peak[scenarios_2M_15]=$(peak_kib scenarios --threads 15 2M.csv)
peak[trellis_300]=$(peak_kib trellis --mw 5,6,7 --period 1 --points 100)
peak[trellis_15M]=$(peak_kib trellis --mw "$magnitudes" --period 0.01,0.2,1,3,-1 --points 100000)
peak[spectrum]=$(peak_kib spectrum --mw 7 --rrup 10)
peak[tables]=$(peak_kib tables --out "$tool_folder/REPORT.OUT")
peak[check]=$(peak_kib check)
peak[plot_png_100k]=$(peak_kib plot trellis -o "$tool_folder/t.png" --points 100000)
peak[plot_svg_100k]=$(peak_kib plot trellis -o "$tool_folder/t.svg" --points 100000)

echo
echo "| vesk run | peak resident memory |"
echo "|---|---:|"
for run in scenarios_20k_1 scenarios_2M_1 scenarios_2M_15 trellis_300 trellis_15M spectrum tables check \
           plot_png_100k plot_svg_100k; do
  echo "| ${run//_/ } | ${peak[$run]} KiB |"
done
allowance_kib=4096
if [ "${peak[scenarios_2M_1]}" -gt $((peak[scenarios_20k_1] + allowance_kib)) ] ||
   [ "${peak[trellis_15M]}" -gt $((peak[trellis_300] + allowance_kib)) ]; then
  echo "memory grows with the rows of scenarios or trellis" >&2
  exit 1
fi
