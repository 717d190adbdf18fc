#!/usr/bin/env bash
# Peak memory and wall time of vesk_tables on coefficient files with a
# header line of 1, 10 and 100 MB, a first row line with a million extra
# numbers, and 1 GB of text after the table, next to a normal run.
# Fails if any peak exceeds the normal run's by more than 1 MiB, or if a
# run does not give the normal report.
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
(cd "$root" && cmake --build --preset release --target vesk_tables)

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
