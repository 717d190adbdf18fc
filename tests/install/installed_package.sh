#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the example consumer
# against the installed package alone, and runs it on the installed
# demonstration coefficients.
set -euo pipefail
build_dir=$1
source_dir=$2
compiler=$3
cxx_flags=${4:-}
linker_flags=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
for file in bin/vesk_tables bin/VESK_TABLES.MSG share/vesk/VESK_COEFS.TXT share/man/man1/vesk_tables.1 include/vesk/vesk.h; do
  [ -e "$work/prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
cmake -S "$source_dir/examples/spectrum" -B "$work/example" -G Ninja \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/example" >/dev/null
output=$("$work/example/spectrum" "$work/prefix/share/vesk/VESK_COEFS.TXT")
echo "$output"
grep -q '^PGA ' <<<"$output"
grep -q '^PGV ' <<<"$output"
[ "$(grep -c '^spectral' <<<"$output")" -eq 21 ]

# The same consumer built with the flags of the installed pkg-config file.
pc_file=$(find "$work/prefix" -name vesk.pc)
[ -n "$pc_file" ] || { echo "not installed: vesk.pc"; exit 1; }
pc_flags=$(PKG_CONFIG_PATH=$(dirname "$pc_file") pkg-config --cflags --libs vesk)
# shellcheck disable=SC2086
"$compiler" $cxx_flags -std=c++20 "$source_dir/examples/spectrum/spectrum.cpp" $pc_flags $linker_flags \
  -o "$work/spectrum_pkg_config"
"$work/spectrum_pkg_config" "$work/prefix/share/vesk/VESK_COEFS.TXT" | diff - <(echo "$output")

# The same consumer with the source tree taken in by add_subdirectory:
# only the library is built, with no tests, tools or install rules.
mkdir "$work/embedding"
cat >"$work/embedding/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(embedding LANGUAGES CXX)
add_subdirectory("$source_dir" vesk)
add_executable(spectrum "$source_dir/examples/spectrum/spectrum.cpp")
target_link_libraries(spectrum PRIVATE vesk::vesk)
CMAKE
cmake -S "$work/embedding" -B "$work/embedding/build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" >/dev/null
cmake --build "$work/embedding/build" >/dev/null
[ ! -e "$work/embedding/build/vesk/vesk_tables" ] || { echo "add_subdirectory built the table program"; exit 1; }
"$work/embedding/build/spectrum" "$source_dir/data/VESK_COEFS.TXT" | diff - <(echo "$output")

# The installed program finds its message file beside it along PATH.
mkdir "$work/run"
cd "$work/run"
set +e
PATH="$work/prefix/bin:/usr/bin:/bin" vesk_tables >stdout.txt
status=$?
set -e
[ "$status" -eq 4 ]
grep -q 'The file ended before all its data was read' stdout.txt
