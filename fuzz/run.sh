#!/usr/bin/env bash
# Builds the fuzz preset if needed and fuzzes for a while (seconds, default
# 120) on scratch copies of the seed corpora: three quarters of the time the
# coefficient reader, one quarter the CSV reader of `vesk scenarios`.
# Exits non-zero on any finding, leaving the scratch folder and its
# crash inputs in place.
set -euo pipefail

seconds="${1:-120}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
coefficient_fuzzer="$root/build/fuzz/fuzz/coefficient_file_fuzzer"
csv_fuzzer="$root/build/fuzz/fuzz/csv_reader_fuzzer"
csv_seconds=$(( seconds / 4 > 0 ? seconds / 4 : 1 ))
coefficient_seconds=$(( seconds - csv_seconds > 0 ? seconds - csv_seconds : 1 ))

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y clang libclang-rt-14-dev
fi

(cd "$root" && cmake --workflow --preset fuzz)

work="$(mktemp -d /tmp/vesk-fuzz.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/csv_corpus" "$work/artifacts"
cp "$here"/corpus/* "$work/corpus/"
cp "$here"/csv_corpus/* "$work/csv_corpus/"

status=0
"$coefficient_fuzzer" "$work/corpus" \
  -max_total_time="$coefficient_seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
  -dict="$here/coefficient_file.dict" -print_final_stats=1 -artifact_prefix="$work/artifacts/" || status=$?
if [ "$status" -eq 0 ]; then
  "$csv_fuzzer" "$work/csv_corpus" \
    -max_total_time="$csv_seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" || status=$?
fi

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
  trap - EXIT
  echo "fuzzer finding (exit $status): see $work/artifacts/" >&2
  exit 1
fi
