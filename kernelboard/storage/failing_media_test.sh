#!/bin/bash
# SPDX-License-Identifier: MIT
# Manifest runs on media that fail (see board_failing_media.sh), through the library and
# through `kitctl digest`, with what each must print and leave: the library reports every line
# that failed and the file never shows a line its medium does not hold; `kitctl digest` exits 1
# with a line that says what is wrong, and 0 on the healthy medium.
#   failing_media_test.sh KERNELBOARD MANIFEST_RUN KITCTL TREEDIGEST_DIR
set -uo pipefail
board=$1 manifest_run=$2 kitctl=$3 library_dir=$4
here=$(dirname "$(readlink -f "$0")")
. "$here/disk_images.sh"
. "$here/manifest_state.sh"

source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
export TMPDIR=$work
# Sixty lines, every one of which meets the failing medium.
make_tree_and_stale_manifest "$work" 60
cases=(healthy error_writes drop_writes full read_only)
disks=()
for case in "${cases[@]}"; do
  for tool in library kitctl; do
    make_image ext4 "$work/$case.$tool.img" "$work/old.md5" || { echo "cannot make the images"; exit 1; }
    disks+=(--disk "$work/$case.$tool.img")
  done
done

started=$SECONDS
"$board" --timeout 240 --no-ttyS1 --storage "${disks[@]}" --share "$work" -- \
  sh "$here/board_failing_media.sh" "$work" "$work/tree" "$manifest_run" "$kitctl" "$library_dir" \
  "${cases[@]}" \
  >"$work/board.out" 2>&1
status=$?
if ((status == 77)); then cat "$work/board.out"; exit 77; fi
if ((status != 0)); then
  echo "FAIL: the board's runs failed ($status); the cases run:"
  cat "$work/progress" "$work/board.out"
  exit 1
fi
echo "board: $((SECONDS - started))s"

expect_in() {  # LABEL FILE TEXT: the file holds TEXT
  grep -qF -- "$3" "$2" || fail "$1: no \"$3\" in: $(head -c 300 "$2")"
}

# Whole true lines in FILE, or "none", "old" (the stale manifest), "nul" (NUL bytes in it),
# "torn" (a part line at its end) or "lie".
true_lines() {
  [[ -e $1 ]] || { echo none; return; }
  cmp -s "$1" "$work/old.md5" && { echo old; return; }
  [[ $(tr -d '\000' <"$1" | wc -c) == "$(stat -c %s "$1")" ]] || { echo nul; return; }
  [[ -s $1 && -n $(tail -c 1 "$1" | tr -d '\n') ]] && { echo torn; return; }
  if tr '\000' '\n' <"$1" | grep -v '^$' | LC_ALL=C grep -vxF -f "$work/truth" -q; then
    echo lie
  else
    wc -l <"$1"
  fi
}

# The lines the library was told were written, in order: those without a failure before them.
written_lines() {
  awk '/^Failed to write to output file$/ { failed = 1; next }
       /^Wrote to output file: / { if (!failed) print substr($0, 23); failed = 0 }' "$1"
}

files=$(wc -l <"$work/truth")
for case in "${cases[@]}"; do
  for tool in library kitctl; do
    name=$work/$case.$tool
    cp "$name.img" "$work/medium.img"
    check_image ext4 "$work/medium.img" && clean=clean || { clean=unclean; fail "$case, $tool: the file system is not clean"; }
    mkdir -p "$work/medium"
    read_files ext4 "$work/medium.img" "$work/medium" new.md5 old.md5
    manifest=new.md5
    [[ $case == healthy || $case == read_only ]] && manifest=old.md5
    live=$(true_lines "$name.live") medium=$(true_lines "$work/medium/$manifest")
    failed_lines=$(grep -c '^Failed to write to output file$' "$name.stderr")
    echo "$case, $tool: exit $(cat "$name.status"); live file: $live; medium: $medium ($clean);" \
      "failed lines reported: $failed_lines; stdout: $(head -c 200 "$name.stdout" | tr '\n' ' ')"
    grep -x 'Failed to remove partly written line from output file' "$name.stderr" | sed 's/^/    /'
    grep '^kitctl' "$name.stderr" | head -n 3 | sed 's/^/    /'
    if [[ $medium == lie || $medium == nul ]]; then
      fail "$case, $tool: the medium holds a line that lies"
      tail -c 200 "$work/medium/$manifest" | od -c | tail -n 6
    fi

    if [[ $tool == kitctl ]]; then
      if [[ $case == healthy ]]; then
        [[ $(cat "$name.status") == 0 ]] || fail "$case: kitctl digest exited $(cat "$name.status")"
      else
        [[ $(cat "$name.status") == 1 ]] || fail "$case: kitctl digest exited $(cat "$name.status"), not 1"
        grep -q '^kitctl' "$name.stderr" || fail "$case: kitctl digest said nothing of what is wrong"
      fi
    fi
    case $case in
      healthy)
        [[ $live == "$files" && $medium == "$files" ]] || fail "$case, $tool: not the whole manifest" ;;
      error_writes)
        # A line whose write failed is cut away again. When the file system has turned
        # read-only meanwhile, nothing can cut it: then the library must say so.
        ((failed_lines > 0)) || fail "$case, $tool: no failed line reported"
        written_lines "$name.stderr" >"$work/written"
        cmp -s "$work/written" "$name.live" ||
          grep -qx 'Failed to remove partly written line from output file' "$name.stderr" ||
          fail "$case, $tool: the file shows $live lines, $(wc -l <"$work/written") were written" ;;
      drop_writes)
        # The medium says every write succeeded: only reading it back can tell.
        [[ $live == "$files" ]] || fail "$case, $tool: the file shows $live of $files lines" ;;
      full)
        ((failed_lines > 0)) || fail "$case, $tool: no failed line reported"
        written_lines "$name.stderr" >"$work/written"
        cmp -s "$work/written" "$name.live" && cmp -s "$name.live" "$work/medium/$manifest" ||
          fail "$case, $tool: the file shows $live lines, the medium holds $medium" ;;
      read_only)
        expect_in "$case, $tool" "$name.stderr" "Failed to open output file: /mnt/old.md5"
        [[ $live == old && $medium == old ]] || fail "$case, $tool: the old manifest did not stay as it was" ;;
    esac
  done
done
finish "every failing medium was reported, and no file showed more than its medium"
