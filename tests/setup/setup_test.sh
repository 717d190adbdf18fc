#!/usr/bin/env bash
# The set-up from the README: its Quick start, .ci/run and the configure
# step all take their packages from tools/setup/debian-packages through
# tools/setup/setup.sh, and that script installs just what is missing.
#
#   bash tests/setup/setup_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
setup="$source_dir/tools/setup/setup.sh"
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- The Quick start's two lines and .ci/run --------------------------------
quick_start=$(awk '
  /^## / { in_section = ($0 == "## Quick start"); next }
  in_section && /^```/ { if (in_block) exit; in_block = 1; next }
  in_section && in_block && NF { print }
' "$source_dir/README.md")
mapfile -t lines <<< "$quick_start"
if [ "${#lines[@]}" -ne 2 ] || [ -z "$quick_start" ]; then
  fail "the Quick start's code block holds ${#lines[@]} command lines, not 2: $quick_start"
else
  [ "${lines[0]}" = "bash tools/setup/setup.sh run" ] || fail "first Quick start line: ${lines[0]}"
  [ "${lines[1]}" = "bash tools/setup/setup.sh test" ] || fail "second Quick start line: ${lines[1]}"
  commands=$(grep -vE '^[[:space:]]*(#|$|set |cd )' "$source_dir/.ci/run")
  [ "$commands" = "${lines[1]}" ] || fail ".ci/run runs '$commands', not the Quick start's '${lines[1]}'"
fi

# --- One list: no copies of its packages elsewhere ---------------------------
mapfile -t every_package < <(bash "$setup" packages build plot python tests matrix pytests)
# Membership without a pipe into grep -q: under pipefail, grep leaving at its
# first match can fail the writer with SIGPIPE, a failure that depends on timing.
listed() {
  local wanted=$1 package
  for package in "${every_package[@]}"; do [ "$package" = "$wanted" ] && return 0; done
  return 1
}
[ "${#every_package[@]}" -gt 20 ] || fail "the package list reads as ${#every_package[@]} packages"
setup_code=$(grep -vE '^[[:space:]]*#' "$setup")
for package in "${every_package[@]}"; do
  case "$package" in g++|cmake|clang) continue ;; esac  # also program names
  grep -qF -- "$package" "$source_dir/.ci/run" && fail ".ci/run names $package itself"
  [[ "$setup_code" == *"$package"* ]] && fail "setup.sh names $package itself"
done
# Install lines elsewhere in the documents name only listed packages.
while read -r word; do
  listed "$word" || fail "an install line names $word, which is not in the list"
done < <(cat "$source_dir/README.md" "$source_dir"/docs/*.md 2>/dev/null |
         grep -oE 'apt-get install[^`]*' | sed -E 's/apt-get install//' | tr ' ' '\n' |
         grep -E '^[a-z0-9][a-z0-9.+-]+$' | sort -u)
# run's parts are a part of test's.
run_packages=$(bash "$setup" packages build plot python)
for package in $run_packages; do
  listed "$package" || fail "$package is in run's parts only"
done
[[ " $(echo $run_packages) " == *" libgtest-dev "* ]] && fail "run installs GoogleTest, a test-only package"

# --- Installing just what is missing, with stand-ins for the system ----------
stubs="$work/bin"
mkdir -p "$stubs"
log="$work/calls"
# dpkg says every package is installed except those in $MISSING.
cat > "$stubs/dpkg-query" <<'EOF'
#!/usr/bin/env bash
for package in "${@: -$(( $# - 2 ))}"; do
  case " $MISSING " in
    *" $package "*) printf '%s:not-installed ' "$package" ;;
    *) printf '%s:installed ' "$package" ;;
  esac
done
EOF
for command in apt-get cmake sudo; do
  printf '#!/usr/bin/env bash\necho "%s $*" >> "%s"\n' "$command" "$log" > "$stubs/$command"
done
printf '#!/usr/bin/env bash\necho "$AS_USER"\n' > "$stubs/id"
chmod +x "$stubs"/*

run_setup() {  # MISSING, AS_USER, then setup.sh's arguments
  : > "$log"
  MISSING="$1" AS_USER="$2" PATH="$stubs:$PATH" bash "$setup" "${@:3}" > "$work/out" 2>&1
}

run_setup "libcli11-dev python3-pytest qemu-user" 0 run
expected="apt-get update -q
apt-get install -y -q --no-install-recommends libcli11-dev
cmake --workflow --preset run"
[ "$(cat "$log")" = "$expected" ] || fail "run with three missing, as root: $(cat "$log")"

run_setup "libcli11-dev python3-pytest qemu-user" 0 test
expected="apt-get update -q
apt-get install -y -q --no-install-recommends libcli11-dev qemu-user python3-pytest
cmake --workflow --preset test"
[ "$(cat "$log")" = "$expected" ] || fail "test with three missing, as root: $(cat "$log")"

run_setup "" 0 test
[ "$(cat "$log")" = "cmake --workflow --preset test" ] || fail "test with nothing missing: $(cat "$log")"

run_setup "libplplot-dev" 1000 run
grep -q "^sudo apt-get update -q$" "$log" && grep -q "^sudo env DEBIAN_FRONTEND=noninteractive apt-get install .*libplplot-dev" "$log" ||
  fail "not root: the install goes through sudo: $(cat "$log")"

rm "$stubs/sudo"
PATH_WITHOUT_SUDO=$(printf '%s' "$PATH" | tr ':' '\n' | while read -r dir; do [ -x "$dir/sudo" ] || printf '%s:' "$dir"; done)
: > "$log"
MISSING="libplplot-dev" AS_USER=1000 PATH="$stubs:$PATH_WITHOUT_SUDO" bash "$setup" run > "$work/out" 2>&1
status=$?
[ $status -eq 1 ] && grep -q "needs root" "$work/out" && [ ! -s "$log" ] ||
  fail "not root and no sudo: status $status, $(cat "$work/out")"

run_setup "" 0 missing build tests
[ -z "$(cat "$work/out")" ] || fail "missing with nothing missing: $(cat "$work/out")"
run_setup "libgtest-dev pybind11-dev" 0 missing build tests
[ "$(cat "$work/out")" = "libgtest-dev" ] || fail "missing of build and tests: $(cat "$work/out")"

run_setup "" 0 frobnicate
[ $? -eq 2 ] || fail "an unknown command is a usage error"

# --- The configure step names what is missing, before any call stack ---------
MISSING="libcli11-dev nlohmann-json3-dev" PATH="$stubs:$PATH" \
  "$(command -v cmake)" -S "$source_dir" -B "$work/build" -G Ninja -DVESK_BUILD_TESTS=OFF \
  -DVESK_BUILD_PYTHON=AUTO > "$work/configure.out" 2> "$work/configure.err"
status=$?
first_error=$(grep -m1 -v '^$' "$work/configure.err")
[ $status -ne 0 ] || fail "configure without CLI11 and nlohmann-json succeeded"
[ "$first_error" = "vesk cannot be configured: these Debian packages are missing:" ] ||
  fail "configure's first words on standard error: $first_error"
grep -q "apt-get install --no-install-recommends libcli11-dev nlohmann-json3-dev" "$work/configure.err" ||
  fail "configure gives no install line: $(cat "$work/configure.err")"

# The Python module's packages missing: one line, and the rest configures.
MISSING="pybind11-dev" PATH="$stubs:$PATH" \
  "$(command -v cmake)" -S "$source_dir" -B "$work/build" -G Ninja -DVESK_BUILD_TESTS=OFF \
  -DVESK_BUILD_PYTHON=AUTO > "$work/configure.out" 2> "$work/configure.err"
status=$?
[ $status -eq 0 ] || fail "configure without pybind11 failed: $(cat "$work/configure.err")"
grep -q "^-- vesk: the Python module is skipped: missing Debian packages pybind11-dev$" "$work/configure.out" ||
  fail "no line says the Python module is skipped: $(grep -i python "$work/configure.out")"

if [ $failures -ne 0 ]; then
  printf '%d failures\n' $failures
  exit 1
fi
echo "set-up: all checks passed"
