# SPDX-License-Identifier: MIT
# Disk images for the storage tests, made, checked and read on the host without mounting.
# Sourced by the tests; FSTYPE is ext4 or vfat.

# The tree the runs list: FILES files (default 20) at two levels, and a stale manifest of it
# whose every line names a digest its file does not have, so that no part of it passes for a
# true line. With OLD_LINES above FILES, the stale manifest also names files the tree no longer
# has, and is longer than any manifest of the tree.
#   make_tree_and_stale_manifest DIR [FILES [OLD_LINES]]
#     ->  DIR/tree, DIR/old.md5, DIR/truth (true lines)
make_tree_and_stale_manifest() {
  local dir=$1 pairs=$((${2:-20} / 2)) old_lines=${3:-${2:-20}} i name
  mkdir -p "$dir/tree/sub"
  for i in $(seq -w 1 "$pairs"); do
    for name in "tree/a$i" "tree/sub/b$i"; do
      seq "${#name}$i" 3 99999 | head -c $((10#$i % 16 * 397 + ${#name})) >"$dir/$name"
    done
  done
  (cd "$dir" && find tree -type f | LC_ALL=C sort | xargs md5sum) >"$dir/truth"
  (cd "$dir" && for file in $(find tree -type f | LC_ALL=C sort); do
    printf '%s  %s\n' "$( (cat "$file"; echo stale) | md5sum | cut -c1-32)" "$file"
  done
  for ((i = pairs * 2 + 1; i <= old_lines; i++)); do
    printf '%s  tree/gone%02d\n' "$(echo "gone $i" | md5sum | cut -c1-32)" "$i"
  done) >"$dir/old.md5"
}

# make_image FSTYPE IMAGE PATH...: a 16 MiB file system holding copies of PATH... at its root.
make_image() {
  local fstype=$1 image=$2 content
  shift 2
  rm -f "$image"
  case $fstype in
    ext4)
      content=$(mktemp -d) && cp -r "$@" "$content/" &&
        mke2fs -q -F -t ext4 -d "$content" "$image" 16M >/dev/null && rm -rf "$content" ;;
    vfat)
      mkfs.fat -C "$image" 16384 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -s -i "$image" "$@" ::/ ;;
  esac
}

# check_image FSTYPE IMAGE: exit 0 when the file system is clean. For ext4 the journal is
# replayed first, as a mount would, so that only what recovery leaves is judged; on vfat the
# dirty bit, which every mounted FAT carries until it is unmounted, is no fault.
check_image() {
  case $1 in
    ext4) e2fsck -E journal_only -p "$2" >/dev/null 2>&1; e2fsck -fn "$2" >/dev/null 2>&1 ;;
    vfat)
      ! fsck.fat -n "$2" 2>&1 | grep -v -e '^fsck\.fat ' -e '^Dirty bit is set' \
        -e 'Automatically removing dirty bit' -e '^Leaving filesystem unchanged' -e '^$' \
        -e ': [0-9]* files, [0-9]*/[0-9]* clusters$' | grep -q . ;;
  esac
}

# read_files FSTYPE IMAGE DIR NAME...: copies the files NAME... from the image's root into DIR,
# each that is there and can be read whole; one reader call for them all while they can.
# mcopy gives up on all of them at the first whose cluster chain is broken (as a crash can
# leave a new file), so then each is read alone, and one that cannot be read is left out.
read_files() {
  local fstype=$1 image=$2 dir=$3 name
  shift 3
  for name; do rm -f "$dir/$name"; done
  case $fstype in
    ext4) for name; do echo "dump /$name $dir/$name"; done | debugfs -f - "$image" >/dev/null 2>&1 ;;
    vfat)
      MTOOLS_SKIP_CHECK=1 mcopy -n -i "$image" "${@/#/::/}" "$dir/" >/dev/null 2>&1 && return 0
      for name; do
        MTOOLS_SKIP_CHECK=1 mcopy -n -i "$image" "::/$name" "$dir/" >/dev/null 2>&1 ||
          rm -f "$dir/$name"
      done ;;
  esac
  return 0
}
