#!/bin/bash
# SPDX-License-Identifier: MIT
# The named boards' registry and run folders against another local user, without a boot: the
# registry is never in a folder another user could swap or take first (root ignores the
# XDG_RUNTIME_DIR it inherited), an entry removed while it was being claimed is claimed
# again rather than locked unreachable, and the run folders a SIGKILLed runner left are
# removed by the next runner, but none that is still in use or another user's.
#   registry_test.sh KERNELBOARD_SH
set -uo pipefail
runner=$1
registry=$(dirname "$runner")/board-registry.sh
source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
((EUID == 0)) || { echo "skipped: another local user is played with setpriv, as root"; exit 77; }
chmod 0755 "$work"
other=nobody

# as_other COMMAND: runs the registry's functions as the other user.
as_other() {
  setpriv --reuid="$other" --regid=nogroup --clear-groups env -i PATH="$PATH" "$@"
}

# trusted_path: a table of folders, made by root or the other user, and whether root may trust
# them.
mkdir -p "$work/root-own/sub" "$work/group-writable" "$work/others" "$work/sticky"
chmod 0775 "$work/group-writable"
chown "$other" "$work/others"
chmod 1777 "$work/sticky"
mkdir "$work/sticky/theirs"
chown "$other" "$work/sticky/theirs"
ln -s "$work/root-own" "$work/link"
cases=(
  "yes|$work/root-own/sub"
  "yes|/run"
  "no|$work/group-writable"
  "no|$work/others"
  "no|$work/link"
  "no|$work/sticky/theirs"
  "no|$work/none"
)
for case in "${cases[@]}"; do
  IFS='|' read -r expected path <<<"$case"
  got=$(bash -c '. "$1"; trusted_path "$2" && echo yes || echo no' _ "$registry" "$path")
  [[ $got == "$expected" ]] || fail "trusted_path $path: $got, not $expected"
done

# Root with another user's XDG_RUNTIME_DIR (su without -, sudo -E) keeps to its own /run.
chown "$other" "$work/others"
got=$(XDG_RUNTIME_DIR=$work/others bash -c '. "$1"; registry_dir' _ "$registry")
[[ $got == /run/kernelboard-boards-0 ]] || fail "root's registry with another user's runtime folder: $got"

# Another user finds no folder of root's to take first; without a runtime folder, it keeps its
# registry in its home's cache, not in /tmp, where anyone could make the name first.
home=$work/home
mkdir -p "$home/.cache" "/tmp/kernelboard-boards-$(id -u "$other")" 2>/dev/null
chown -R "$other" "$home"
got=$(as_other HOME="$home" bash -c '. "$1"; registry_dir' _ "$registry")
[[ $got == "$home/.cache/kernelboard-boards-$(id -u "$other")" ]] ||
  fail "another user's registry without a runtime folder: $got"
got=$(as_other HOME="$home" XDG_RUNTIME_DIR="$work/root-own" bash -c '. "$1"; registry_dir' _ "$registry")
[[ $got == "$home/.cache/kernelboard-boards-$(id -u "$other")" ]] ||
  fail "another user's registry with root's folder as its runtime folder: $got"
rmdir "/tmp/kernelboard-boards-$(id -u "$other")" 2>/dev/null

# An entry that a board ending removes between the claim's open and its lock: the claim must
# end up holding the entry others find. The first lock of the claim is preceded by that
# removal.
out=$(as_other HOME="$home" bash -c '
  . "$1"
  raced=0
  flock() {
    if ((!raced)); then raced=1; rm -f "$(registry_dir)/raced"; fi
    command flock "$@"
  }
  mkdir -p "$2" && claim_board raced "$2" || exit 1
  unset -f flock
  # Looked up from another process, as `kernelboard exec --board` would.
  bash -c ". \"\$1\"; board_run_folder raced" _ "$1"
  release_board
  [[ ! -e $(registry_dir)/raced ]] || echo "the entry outlived its release"
' _ "$registry" "$home/run")
[[ $out == "$home/run" ]] || fail "a board whose entry was removed while claimed: '$out'"

# Run folders: the one a SIGKILLed runner left goes; one in use (its lock held), one without
# a lock, and another user's stay. The runner gets as far as starting the BLE peer, which
# fails at once.
tmp=$work/tmp image=$work/image
mkdir -p "$tmp" "$image"
touch "$image/uImage" "$image/initrd.img"
for folder in stale0 inuse0 nolock theirs; do
  mkdir "$tmp/kernelboard.$folder"
  touch "$tmp/kernelboard.$folder/.lock"
done
rm "$tmp/kernelboard.nolock/.lock"
chown -R "$other" "$tmp/kernelboard.theirs"
exec {held}<"$tmp/kernelboard.inuse0/.lock"
flock "$held"
TMPDIR=$tmp "$runner" --image "$image" --ble-peer /bin/false -- true >/dev/null 2>&1 {held}<&-
left=$(cd "$tmp" && echo kernelboard.*)
[[ $left == "kernelboard.inuse0 kernelboard.nolock kernelboard.theirs" ]] ||
  fail "run folders after a runner started: $left"
exec {held}<&-

finish "all registry checks passed"
