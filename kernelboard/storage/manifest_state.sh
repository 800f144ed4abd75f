# SPDX-License-Identifier: MIT
# What a manifest read back from a disk holds, against the manifest its run wrote (FINAL), the
# manifest it replaced (OLD) and the true lines of the tree (TRUTH):
#   none      no file
#   old       the old manifest, byte for byte
#   prefix:N  the first N whole lines of the run's manifest (N = 0: empty)
#   whole     the run's whole manifest, and it lists every file of the tree
#   torn:N    N whole lines, then part of the next or NUL bytes the file system padded with
#   other     true lines only, but not as the run wrote them
#   lie       a line the tree does not have: a digest its file does not have
# Sourced by the tests; the common states cost a few small processes, since a test judges
# hundreds of them.
#   manifest_state FILE FINAL OLD TRUTH
manifest_state() {
  local state=$1 final=$2 old=$3 truth=$4 size text
  if [[ ! -e $state ]]; then echo none; return; fi
  if [[ -s $old ]] && cmp -s "$state" "$old"; then echo old; return; fi
  if cmp -s "$state" "$final"; then
    if [[ $(LC_ALL=C sort "$final") == "$(LC_ALL=C sort "$truth")" ]]; then echo whole; else echo lie; fi
    return
  fi
  size=$(stat -c %s "$state")
  text=$size
  if ! cmp -s -n "$size" "$state" "$final"; then
    # Perhaps a torn line the file system padded with NUL bytes.
    text=$(tr -d '\000' <"$state" | wc -c)
    if tail -c +$((text + 1)) "$state" | tr -d '\000' | grep -q . ||
      ! cmp -s -n "$text" "$state" "$final"; then
      # Not as the run wrote it: every line must still be one of the tree's.
      if tr '\000' '\n' <"$state" | grep -v '^$' | LC_ALL=C grep -vxF -f "$truth" -q; then
        echo lie
      else
        echo other
      fi
      return
    fi
  fi
  local lines
  lines=$(head -c "$text" "$state" | wc -l)
  if ((text == size)) && { ((size == 0)) || [[ -z $(tail -c 1 "$state" | tr -d '\n') ]]; }; then
    echo "prefix:$lines"
  else
    echo "torn:$lines"
  fi
}
