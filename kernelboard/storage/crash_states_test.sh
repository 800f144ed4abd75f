#!/bin/bash
# SPDX-License-Identifier: MIT
# Every state a power cut could leave of two manifest runs (a fresh manifest, then one over a
# stale manifest) on one file system: the board runs them over dm-log-writes, the host
# replays the log and checks the disk at every flush and FUA write and at the marks around
# each run, and at states where only some of the writes since the last flush reached the
# medium. The manifest's promise: when the call has returned, the whole manifest is on the
# medium, every line true, the file system clean; before that the old manifest, no file or
# the first lines of the new one; and never a line naming a digest its file does not have.
#   crash_states_test.sh FSTYPE KERNELBOARD REPLAY MANIFEST_RUN [PARTIAL_PER_FLUSH]
# PARTIAL_PER_FLUSH (default 6) bounds the states of partly applied writes per flush
# interval: each write alone and all but each one, taken evenly when there are more.
set -uo pipefail
fstype=$1 board=$2 replay=$3 manifest_run=$4 partial_cap=${5:-6}
here=$(dirname "$(readlink -f "$0")")
[[ -x $replay ]] || { echo "kernelboard: skipped: no log replayer at $replay (build the native preset first)"; exit 77; }
. "$here/disk_images.sh"
. "$here/manifest_state.sh"

source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
export TMPDIR=$work
make_tree_and_stale_manifest "$work"
mkdir "$work/read"
make_image "$fstype" "$work/disk.img" "$work/tree" "$work/old.md5" || { echo "cannot make the $fstype image"; exit 1; }
cp "$work/disk.img" "$work/base.img"
truncate -s 96M "$work/log.img"

started=$SECONDS
"$board" --no-ttyS1 --storage --disk "$work/disk.img" --disk "$work/log.img" --share "$work" \
  -- sh "$here/board_recorded_runs.sh" "$fstype" "$manifest_run" "$work" >"$work/board.out" 2>&1
status=$?
if ((status == 77)); then cat "$work/board.out"; exit 77; fi
board_seconds=$((SECONDS - started))
if ((status != 0)); then echo "FAIL: the board's runs failed ($status):"; cat "$work/board.out"; exit 1; fi

started=$SECONDS
mapfile -t entries < <("$replay" "$work/log.img" list)
declare -A mark_at
for line in "${entries[@]}"; do
  read -r index kind _ _ name <<<"$line"
  [[ $kind == mark ]] && mark_at[$name]=$index
done
for name in fresh-start fresh-return old-start old-return; do
  [[ -n ${mark_at[$name]:-} ]] || { echo "FAIL: no mark $name in the log"; exit 1; }
done

states=0 partial_states=0
declare -A tally

# The phase a state of the log belongs to, from the marks before it.
phase_of() {
  local index=$1
  if ((index < mark_at[fresh-return])); then echo fresh-before
  elif ((index == mark_at[fresh-return])); then echo fresh-returned
  elif ((index < mark_at[old-start])); then echo between
  elif ((index < mark_at[old-return])); then echo old-before
  else echo old-returned
  fi
}

# check_state IMAGE PHASE LABEL [partial]: judges one state (the image is used up).
check_state() {
  local image=$1 phase=$2 label=$3 partial=${4:-} clean=clean fresh old
  check_image "$fstype" "$image" || clean=unclean
  read_files "$fstype" "$image" "$work/read" fresh.md5 old.md5
  fresh=$(manifest_state "$work/read/fresh.md5" "$work/fresh.written" /dev/null "$work/truth")
  old=$(manifest_state "$work/read/old.md5" "$work/old.written" "$work/old.md5" "$work/truth")
  states=$((states + 1))
  local kind=${partial:-point}
  tally["$kind $phase fresh=${fresh%%:*} old=${old%%:*} $clean"]=$((${tally["$kind $phase fresh=${fresh%%:*} old=${old%%:*} $clean"]:-0} + 1))
  [[ $fresh == lie || $old == lie ]] && fail "$label ($phase): a line that lies: fresh=$fresh old=$old"
  if [[ $clean == unclean && ( -z $partial || $fstype == ext4 ) ]]; then
    fail "$label ($phase): the file system is not clean"
  fi
  [[ -n $partial ]] && return
  case $phase in
    fresh-before) [[ $fresh == none || $fresh == prefix:* || $fresh == whole ]] ||
      fail "$label: fresh manifest $fresh before return" ;;
    fresh-returned) [[ $fresh == whole ]] || fail "$label: fresh manifest $fresh after return" ;;
    between | old-before | old-returned)
      [[ $fresh == whole ]] || fail "$label: fresh manifest $fresh after return" ;;&
    old-before) [[ $old == old || $old == none || $old == prefix:* || $old == whole ]] ||
      fail "$label: manifest $old over the old one before return" ;;
    old-returned) [[ $old == whole ]] || fail "$label: manifest $old over the old one after return" ;;
  esac
}

# Partly applied writes since the last point: each alone and all but each one.
partial_sets() {
  local writes=("$@") count=$# i j sets=()
  ((count >= 2)) || return 0
  for ((i = 0; i < count; i++)); do
    sets+=("${writes[i]}")
    local rest=()
    for ((j = 0; j < count; j++)); do ((j != i)) && rest+=("${writes[j]}"); done
    ((count > 2)) && sets+=("${rest[*]}")
  done
  local total=${#sets[@]} take=$((${#sets[@]} < partial_cap ? ${#sets[@]} : partial_cap))
  for ((i = 0; i < take; i++)); do echo "${sets[i * total / take]}"; done
}

cp "$work/base.img" "$work/replayed.img"
first=${mark_at[fresh-start]} last_run=${mark_at[old-return]}
"$replay" "$work/log.img" apply "$work/replayed.img" "0-$first"
flush_points=(0 0) writes=()
for ((i = first + 1; i <= last_run; i++)); do
  read -r index kind _ _ <<<"${entries[i]}"
  if [[ $kind == write || $kind == discard ]]; then
    writes+=("$i")
    continue
  fi
  phase=$(phase_of "$i")
  while read -r subset; do
    [[ -n $subset ]] || continue
    cp "$work/replayed.img" "$work/state.img"
    "$replay" "$work/log.img" apply "$work/state.img" $subset
    check_state "$work/state.img" "$phase" "entries $subset of $((i - ${#writes[@]}))-$i" partial
    partial_states=$((partial_states + 1))
  done < <(partial_sets "${writes[@]}")
  "$replay" "$work/log.img" apply "$work/replayed.img" "$((i - ${#writes[@]}))-$i"
  writes=()
  [[ $kind != mark ]] && case $phase in
    fresh-before | fresh-returned) flush_points[0]=$((flush_points[0] + 1)) ;;
    old-before | old-returned) flush_points[1]=$((flush_points[1] + 1)) ;;
  esac
  cp "$work/replayed.img" "$work/state.img"
  check_state "$work/state.img" "$phase" "entry $i ($kind)"
done
replay_seconds=$((SECONDS - started))

echo "$fstype: ${#entries[@]} log entries; flush/FUA points: fresh run ${flush_points[0]}, run over the old manifest ${flush_points[1]}"
echo "$fstype: $states states checked ($partial_states with only some writes since the last flush applied)"
echo "$fstype: board ${board_seconds}s, replay and checks ${replay_seconds}s"
for key in "${!tally[@]}"; do echo "  ${tally[$key]}  $key"; done | LC_ALL=C sort -k2
finish "$fstype: every state keeps the manifest's promise"
