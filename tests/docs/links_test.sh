#!/usr/bin/env bash
# The README stays short, and every relative link of the README and the
# manual's pages leads somewhere: to a file or folder that exists and, for
# a link into a Markdown page, to one of its headings.
#
#   bash tests/docs/links_test.sh SOURCE_DIR
#
# Links are Markdown's [text](target) and ![alt](target); those inside
# code (fenced blocks, blocks indented by four spaces, `spans`) are text.
set -uo pipefail
export LC_ALL=C.UTF-8
source_dir=$(cd "$1" && pwd)
readme_limit=250
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

# Each line of a page that is prose, with its code spans taken out.
prose() {
  awk '
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    fenced || /^(    |\t)/ { next }
    { gsub(/`[^`]*`/, ""); printf "%d\t%s\n", NR, $0 }
  ' "$1"
}

# The anchors of a page's headings, as the rendered page names them.
anchors() {
  awk '/^[ \t]*(```|~~~)/ { fenced = !fenced; next } !fenced && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    tr '[:upper:]' '[:lower:]' | sed 's/[^[:alnum:] _-]//g; s/ /-/g'
}

readme_lines=$(wc -l < "$source_dir/README.md")
[ "$readme_lines" -le "$readme_limit" ] ||
  fail "README.md has $readme_lines lines, more than $readme_limit: move the text to a page under docs/"

pages=("$source_dir/README.md" "$source_dir"/docs/*.md)
link_count=0
for page in "${pages[@]}"; do
  shown=${page#"$source_dir"/}
  folder=$(dirname "$page")
  while IFS=$'\t' read -r line target; do
    target=${target%% *}  # a title after the address is not part of it
    case "$target" in
      *://* | mailto:*) continue ;;
    esac
    link_count=$((link_count + 1))
    path=${target%%#*}
    anchor=${target#"$path"}
    anchor=${anchor#\#}
    file=$folder/$path
    [ -z "$path" ] && file=$page
    if [ ! -e "$file" ]; then
      fail "$shown, line $line: the link to $target leads to no file"
      continue
    fi
    # The anchors are taken whole first: under pipefail a pipe into grep -q
    # fails at random when grep leaves before the writer is done.
    if [ -n "$anchor" ] && [[ "$file" == *.md ]] && ! grep -qxF -- "$anchor" <<< "$(anchors "$file")"; then
      fail "$shown, line $line: the link to $target names no heading of ${file#"$source_dir"/}"
    fi
  done < <(prose "$page" | awk -F'\t' '{
             text = $2
             while (match(text, /\]\([^)]*\)/)) {
               printf "%s\t%s\n", $1, substr(text, RSTART + 2, RLENGTH - 3)
               text = substr(text, RSTART + RLENGTH)
             }
           }')
done
[ "$link_count" -gt 0 ] || fail "no relative links found in README.md and docs/*.md"

if [ $failures -ne 0 ]; then
  printf '%d failures\n' $failures
  exit 1
fi
echo "docs: README.md has $readme_lines lines; $link_count relative links, each leads somewhere"
