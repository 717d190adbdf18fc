#!/usr/bin/env bash
# Sets vesk up on a Debian 12 machine, from the clone's root:
#
#   bash tools/setup/setup.sh run    install what building and running need,
#                                    build everything, run the table program
#   bash tools/setup/setup.sh test   install what the tests need as well,
#                                    build and run the whole test suite
#
# Only missing packages are installed (apt-get, through sudo when not root).
# The packages are those of tools/setup/debian-packages, the one list; the
# configure step asks this script which of them are missing:
#
#   bash tools/setup/setup.sh missing PART...    missing packages, one a line
#   bash tools/setup/setup.sh packages PART...   every package of the parts
#
# `missing` exits with 3 when it cannot tell (no dpkg-query: not Debian).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
list="$here/debian-packages"

parts_of_run=(build plot python)
parts_of_test=(build plot python tests matrix pytests)

say() { printf 'vesk setup: %s\n' "$*" >&2; }

# The packages of the named parts, in the list's order.
packages_of() {
  local wanted=" $* "
  local package part rest
  while read -r package part rest; do
    [[ -z "$package" || "$package" == \#* ]] && continue
    [[ "$wanted" == *" $part "* ]] && printf '%s\n' "$package"
  done < "$list"
  return 0
}

# Those of them that dpkg does not have installed.
missing_of() {
  command -v dpkg-query >/dev/null 2>&1 || return 3
  local packages
  mapfile -t packages < <(packages_of "$@")
  [ ${#packages[@]} -eq 0 ] && return 0
  local installed
  installed=" $(dpkg-query -W -f='${Package}:${db:Status-Status} ' "${packages[@]}" 2>/dev/null || true) "
  local package
  for package in "${packages[@]}"; do
    [[ "$installed" == *" $package:installed "* ]] || printf '%s\n' "$package"
  done
  return 0
}

install_missing() {
  local missing status=0
  missing=$(missing_of "$@") || status=$?
  if [ $status -eq 3 ]; then
    say "this is not a Debian system (no dpkg-query): install the equivalents of"
    say "  $(packages_of "$@" | tr '\n' ' ')"
    say "and the build will say what it still lacks."
    return 0
  fi
  [ -z "$missing" ] && return 0
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      say "these packages are missing and installing them needs root (or sudo):"
      say "  $(echo $missing)"
      exit 1
    fi
    as_root=(sudo)
  fi
  say "installing $(echo $missing)"
  "${as_root[@]}" apt-get update -q
  # shellcheck disable=SC2086  # one package a word
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends $missing
}

usage() {
  say "usage: bash tools/setup/setup.sh run|test, or missing|packages PART..."
  exit 2
}

[ $# -ge 1 ] || usage
command=$1
shift
case "$command" in
  run)
    [ $# -eq 0 ] || usage
    install_missing "${parts_of_run[@]}"
    cd "$root"
    cmake --workflow --preset run
    ;;
  test)
    [ $# -eq 0 ] || usage
    install_missing "${parts_of_test[@]}"
    cd "$root"
    cmake --workflow --preset test
    ;;
  missing) missing_of "$@" ;;
  packages) packages_of "$@" ;;
  *) usage ;;
esac
