#!/bin/bash
# SPDX-License-Identifier: MIT
# The kit's demonstration: the example host tells the kit's stories on the Tarnel board, and
# the transcript is checked for what each story must show.
#   examples/demo.sh BUILD_DIR [BOARD]
# BOARD is the board's runner: boardsim (by default the one built in BUILD_DIR; a sanitizer
# build borrows the native one) or, for the armhf build, the emulated board's kernelboard.
# Ends with one verdict line; exit status 0 when every story behaved as expected, 1 when not,
# 77 when this machine cannot run the board.
set -uo pipefail
[[ ($# == 1 || $# == 2) && -d $1 ]] || { echo "usage: $0 BUILD_DIR [BOARD]" >&2; exit 2; }
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# In the build tree, which the emulated board shares with this machine at the same path.
work=$(mktemp -d "$build/demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

built() {  # built NAME: the one file of that name in the build tree
  find "$build" -path "$build/_gtest" -prune -o -name "$1" \( -type f -o -type l \) -print | head -n 1
}

# A board image keeps every library in one directory; gather the build tree's the same way.
mkdir "$work/lib"
for name in tarnel tarnel_factory vosken_factory treedigest framecheck; do
  library=$(built "lib$name.so")
  [[ -n $library ]] || { echo "demo: FAILED: lib$name.so is not built in $build"; exit 1; }
  ln -s "$library" "$work/lib/lib$name.so"
done
board=${2:-$(built boardsim)}
[[ -z $board || $board == /* ]] || board=$PWD/$board
panel_host=$(built panel_host)
macprobe=$(built macprobe)
for program in board panel_host macprobe; do
  [[ -n ${!program} ]] || { echo "demo: FAILED: $program is not built in $build"; exit 1; }
done

transcript=$work/transcript
# The emulated board runs the stories in the current folder: it must be one it shares.
cd "$work" || exit 1
timeout 180 "$board" --quiet -- sh "$here/demo_stories.sh" \
  "$board" "$panel_host" "$work/lib" "$macprobe" "$work" 2>&1 | tee "$transcript"
status=${PIPESTATUS[0]}
echo
if ((status == 77)); then
  echo "demo: skipped: $(sed -n 's/.*skipped: //p' "$transcript" | head -n 1)"
  exit 77
fi
if ((status != 0)); then
  echo "demo: FAILED: the stories ended with status $status"
  exit 1
fi
if ! missing=$("$here/tests/check_demo_transcript.sh" "$transcript"); then
  echo "demo: FAILED: the transcript lacks, in order:"
  printf '%s\n' "$missing" | sed 's/^/  /'
  exit 1
fi
echo "demo: all stories behaved as expected"
