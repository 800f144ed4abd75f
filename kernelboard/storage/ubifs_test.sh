#!/bin/bash
# SPDX-License-Identifier: MIT
# Manifest runs on UBIFS on simulated raw NAND, each ended by a power cut (see
# board_ubifs.sh): cut at the run's return, the whole manifest must be there with every line
# true; cut by UBI's own emulation in the middle of a run over an old manifest, what recovery
# leaves must be the old manifest, no file or the run's first lines, never a line that lies.
#   ubifs_test.sh KERNELBOARD MANIFEST_RUN
set -uo pipefail
board=$1 manifest_run=$2
here=$(dirname "$(readlink -f "$0")")
. "$here/disk_images.sh"
. "$here/manifest_state.sh"

source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
export TMPDIR=$work
# Enough lines that the run maps several eraseblocks, so that the cut lands among them, over
# an old manifest half as long again, so that what is left of it past the new lines would show.
make_tree_and_stale_manifest "$work" 200 300

started=$SECONDS
"$board" --no-ttyS1 --storage --share "$work" -- \
  sh "$here/board_ubifs.sh" "$work" "$work/tree" "$work/old.md5" "$manifest_run" >"$work/board.out" 2>&1
status=$?
if ((status == 77)); then cat "$work/board.out"; exit 77; fi
((status == 0)) || { echo "FAIL: the board's runs failed ($status):"; cat "$work/board.out"; exit 1; }
echo "board: $((SECONDS - started))s"

# The run's own lines, in its order: what it said it wrote.
grep '^Wrote to output file: ' "$work/returned.stderr" | cut -c23- >"$work/returned.written"
grep '^Wrote to output file: ' "$work/mid_run.stderr" | cut -c23- >"$work/mid_run.written"

returned=$(manifest_state "$work/returned.md5" "$work/returned.written" /dev/null "$work/truth")
echo "cut at return ($(cat "$work/returned.cut")): the manifest is $returned"
[[ $returned == whole ]] || fail "the cut at return left the manifest $returned"

mid_run=$(manifest_state "$work/mid_run.md5" "$work/mid_run.written" "$work/old.md5" "$work/truth")
echo "cut mid-run: $(head -n 1 "$work/mid_run.cut")"
echo "  the run reported $(grep -c '^Failed to write to output file$' "$work/mid_run.stderr") failed lines;" \
  "stdout: $(head -c 100 "$work/mid_run.stdout")"
echo "  after recovery the manifest is $mid_run"
grep -q 'emulating a power cut' "$work/mid_run.cut" || fail "UBI did not cut the power during the run"
case $mid_run in
  old | none | prefix:* | whole) ;;
  *) fail "the cut mid-run left the manifest $mid_run" ;;
esac
finish "UBIFS kept the manifest's promise at both cuts"
