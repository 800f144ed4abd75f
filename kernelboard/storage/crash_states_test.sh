#!/bin/bash
# SPDX-License-Identifier: MIT
# Every state a power cut could leave of two manifest runs (one over a stale manifest longer
# than the new one, then a fresh manifest) on one file system: the board runs them over
# dm-log-writes, the host replays the log and checks the disk at every flush and FUA write and
# at the marks around each run, and at states where only some of the writes since the last
# flush reached the medium. The manifest's promise: when the call has returned, the whole
# manifest is on the medium, every line true, the file system clean; before that the old
# manifest, no file or the first lines of the new one; and never a line naming a digest its
# file does not have. One exception is measured, not hidden: vfat orders no data before the
# size that covers it, so where a disk reorders the writes between two flushes, a cluster
# given to the file again can show what it held before; such a state must show nothing but
# true lines and text of the old manifest, and is counted.
#   crash_states_test.sh FSTYPE KERNELBOARD REPLAY MANIFEST_RUN [PARTIAL_PER_FLUSH]
# Of the writes between two flushes, every prefix in log order is checked: what a disk that
# writes in order holds after a power cut. PARTIAL_PER_FLUSH (default 6) bounds the further
# states of a disk that reorders them: each write alone and all but each one, taken evenly
# when there are more.
set -uo pipefail
fstype=$1 board=$2 replay=$3 manifest_run=$4 partial_cap=${5:-6}
here=$(dirname "$(readlink -f "$0")")
[[ -x $replay ]] || { echo "kernelboard: skipped: no log replayer at $replay (build the native preset first)"; exit 77; }
. "$here/disk_images.sh"
. "$here/manifest_state.sh"

source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
export TMPDIR=$work
# An old manifest half as long again as the new one, so that the new manifest ends well inside
# it: on vfat forty files under sixty stale lines, the shape in which its new lines were seen to
# land in the old manifest's clusters. ext4 takes no block freed by a transaction before that
# transaction is committed, and its states cost more to judge (a journal replay and two checks
# each), so half as many serve there.
case $fstype in
  vfat) make_tree_and_stale_manifest "$work" 40 60 ;;
  *) make_tree_and_stale_manifest "$work" 20 30 ;;
esac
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
for name in old-start old-return fresh-start fresh-return; do
  [[ -n ${mark_at[$name]:-} ]] || { echo "FAIL: no mark $name in the log"; exit 1; }
done

states=0 partial_states=0 prefix_states=0 earlier_text_states=0
declare -A tally

# The phase a state of the log belongs to, from the marks before it.
phase_of() {
  local index=$1
  if ((index < mark_at[old-return])); then echo old-before
  elif ((index == mark_at[old-return])); then echo old-returned
  elif ((index < mark_at[fresh-start])); then echo between
  elif ((index < mark_at[fresh-return])); then echo fresh-before
  else echo fresh-returned
  fi
}

# only_earlier_text FILE: the file is missing or holds, between its NUL bytes, only lines and
# parts of lines of the tree's true manifest or of the old manifest.
only_earlier_text() {
  local line
  [[ -e $1 ]] || return 0
  while IFS= read -r line; do
    [[ -z $line ]] || LC_ALL=C grep -qF -- "$line" "$work/truth" "$work/old.md5" || return 1
  done < <(tr '\000' '\n' <"$1")
}

# check_state IMAGE PHASE LABEL [prefix|subset]: judges one state (the image is used up); a
# prefix or subset of the writes since the last flush is held only to the promise that no line
# lies (and on ext4 to a clean file system).
check_state() {
  local image=$1 phase=$2 label=$3 partial=${4:-} clean=clean fresh old
  check_image "$fstype" "$image" || clean=unclean
  read_files "$fstype" "$image" "$work/read" fresh.md5 old.md5
  fresh=$(manifest_state "$work/read/fresh.md5" "$work/fresh.written" /dev/null "$work/truth")
  old=$(manifest_state "$work/read/old.md5" "$work/old.written" "$work/old.md5" "$work/truth")
  states=$((states + 1))
  local kind=${partial:-point}
  tally["$kind $phase fresh=${fresh%%:*} old=${old%%:*} $clean"]=$((${tally["$kind $phase fresh=${fresh%%:*} old=${old%%:*} $clean"]:-0} + 1))
  if [[ $fresh == lie || $old == lie ]]; then
    if [[ $fstype == vfat && $partial == subset ]] &&
      only_earlier_text "$work/read/fresh.md5" && only_earlier_text "$work/read/old.md5"; then
      earlier_text_states=$((earlier_text_states + 1))
    else
      fail "$label ($phase): a line that lies: fresh=$fresh old=$old"
    fi
  fi
  if [[ $clean == unclean && ( -z $partial || $fstype == ext4 ) ]]; then
    fail "$label ($phase): the file system is not clean"
  fi
  [[ -n $partial ]] && return
  case $phase in
    old-before) [[ $old == old || $old == none || $old == prefix:* || $old == whole ]] ||
      fail "$label: manifest $old over the old one before return" ;;
    old-returned | between | fresh-before | fresh-returned)
      [[ $old == whole ]] || fail "$label: manifest $old over the old one after return" ;;&
    fresh-before) [[ $fresh == none || $fresh == prefix:* || $fresh == whole ]] ||
      fail "$label: fresh manifest $fresh before return" ;;
    fresh-returned) [[ $fresh == whole ]] || fail "$label: fresh manifest $fresh after return" ;;
  esac
}

# Partly applied writes since the last point, one set a line as KIND ENTRY...: every prefix
# in log order, then each write alone and all but each one where no prefix is the same set.
partial_sets() {
  local writes=("$@") count=$# i j sets=()
  ((count >= 2)) || return 0
  for ((i = 1; i < count; i++)); do echo "prefix ${writes[0]}-${writes[i - 1]}"; done
  for ((i = 0; i < count; i++)); do
    sets+=("${writes[i]}")
    local rest=()
    for ((j = 0; j < count; j++)); do ((j != i)) && rest+=("${writes[j]}"); done
    ((count > 2 && i != count - 1)) && sets+=("${rest[*]}")
  done
  sets=("${sets[@]:1}")  # the first write alone is the first prefix
  local total=${#sets[@]} take=$((${#sets[@]} < partial_cap ? ${#sets[@]} : partial_cap))
  for ((i = 0; i < take; i++)); do echo "subset ${sets[i * total / take]}"; done
}

cp "$work/base.img" "$work/replayed.img"
first=${mark_at[old-start]} last_run=${mark_at[fresh-return]}
"$replay" "$work/log.img" apply "$work/replayed.img" "0-$first"
flush_points=(0 0) writes=()
for ((i = first + 1; i <= last_run; i++)); do
  read -r index kind _ _ <<<"${entries[i]}"
  if [[ $kind == write || $kind == discard ]]; then
    writes+=("$i")
    continue
  fi
  phase=$(phase_of "$i")
  while read -r partial subset; do
    cp "$work/replayed.img" "$work/state.img"
    "$replay" "$work/log.img" apply "$work/state.img" $subset
    check_state "$work/state.img" "$phase" \
      "$partial $subset of $((i - ${#writes[@]}))-$i" "$partial"
    partial_states=$((partial_states + 1))
    [[ $partial == prefix ]] && prefix_states=$((prefix_states + 1))
  done < <(partial_sets "${writes[@]}")
  "$replay" "$work/log.img" apply "$work/replayed.img" "$((i - ${#writes[@]}))-$i"
  writes=()
  [[ $kind != mark ]] && case $phase in
    old-before | old-returned) flush_points[0]=$((flush_points[0] + 1)) ;;
    fresh-before | fresh-returned) flush_points[1]=$((flush_points[1] + 1)) ;;
  esac
  cp "$work/replayed.img" "$work/state.img"
  check_state "$work/state.img" "$phase" "entry $i ($kind)"
done
replay_seconds=$((SECONDS - started))

echo "$fstype: ${#entries[@]} log entries; flush/FUA points: run over the old manifest" \
  "${flush_points[0]}, fresh run ${flush_points[1]}"
echo "$fstype: $states states checked ($partial_states with only some writes since the last flush" \
  "applied, $prefix_states of them prefixes in log order)"
((earlier_text_states == 0)) ||
  echo "$fstype: $earlier_text_states states of reordered writes show text the old manifest" \
    "left in a reused cluster"
echo "$fstype: board ${board_seconds}s, replay and checks ${replay_seconds}s"
for key in "${!tally[@]}"; do echo "  ${tally[$key]}  $key"; done | LC_ALL=C sort -k2
finish "$fstype: every state keeps the manifest's promise"
