#!/bin/bash
# SPDX-License-Identifier: MIT
# A man page stays true to its tool: every option that `TOOL --help` shows appears in it.
#   man_page_test.sh MAN_PAGE [EMULATOR...] TOOL
set -u
page=$1
shift
help=$("$@" --help) || { echo "FAIL: $* --help failed"; exit 1; }
# troff writes a hyphen as \-; the reader sees '-'.
text=$(sed 's/\\-/-/g' "$page")
options=$(grep -oE '(^|[][ ,|])--?[a-zA-Z][a-zA-Z0-9-]*' <<<"$help" | sed -E 's/^[][ ,|]//' | sort -u)
[[ -n $options ]] || { echo "FAIL: no option found in the help of $*"; exit 1; }
missing=0
for option in $options; do
  if ! grep -qE -- "(^|[^a-zA-Z0-9-])$option([^a-zA-Z0-9-]|$)" <<<"$text"; then
    echo "FAIL: $option is in the help but not in $page"
    missing=$((missing + 1))
  fi
done
echo "$(wc -w <<<"$options") options checked, $missing missing from $page"
((missing == 0))
