#!/bin/bash
# SPDX-License-Identifier: MIT
# Makes the userland that builds modules for a kernel whose kbuild this machine cannot run
# (7.2's modpost needs C library 2.38, this machine may have 2.36): Debian SUITE's essential
# packages, make and the cross compiler the kernel was built with, as a chroot made by
# mmdebstrap from this machine's mirror (suite-apt.sh's lists in APT_DIR/SUITE). build-modules.sh
# runs kbuild in it. Kept while the suite and the compiler stay the same.
#   make-userland.sh USERLAND_DIR APT_DIR SUITE HEADERS_DIR
set -euo pipefail
userland=$1 apt_dir=$2 suite=$3 headers=$4
here=$(dirname "$(realpath "$0")")

# Debian's headers name their compiler in .kernelvariables: "CC = ... $(CROSS_COMPILE)gcc-14".
compiler=$(sed -n 's/^CC = .*)\(gcc-[0-9]*\)$/\1/p' "$headers/.kernelvariables")
[[ -n $compiler ]] || { echo "no compiler named in $headers/.kernelvariables" >&2; exit 1; }
wanted="$suite $compiler"
[[ -f $userland/.complete && $(cat "$userland/.complete") == "$wanted" ]] && exit 0

command -v mmdebstrap >/dev/null || { echo "mmdebstrap is missing (apt-get install mmdebstrap)" >&2; exit 1; }
"$here/suite-apt.sh" "$apt_dir/$suite" "$suite" update

# remove_userland: removes what an earlier or failed run left, never through a file system
# still mounted inside it (mmdebstrap mounts /proc and /sys there while it installs).
remove_userland() {
  if findmnt -rn -o TARGET | grep -q -F "$userland/"; then
    echo "file systems are still mounted below $userland; not removing it" >&2
    exit 1
  fi
  rm -rf "$userland"
}
remove_userland
# mmdebstrap's apt reads none of this machine's settings: hand it this machine's checks of a
# Release file's age, as suite-apt.sh's lists were read with them.
options=()
for check in Check-Valid-Until Check-Date; do
  value=$(apt-config dump "Acquire::$check" | sed -n "s/^Acquire::$check \"\(.*\)\";$/\1/p")
  [[ -n $value ]] && options+=(--aptopt="Acquire::$check \"$value\"")
done
# dwarves: the kernel was built with pahole, and kbuild warns about each module built without it.
# A second try when the first fails: one lost download of the two hundred packages would
# otherwise leave the kernel unavailable for this build tree.
for try in 1 2; do
  mmdebstrap -q --variant=essential "${options[@]}" \
    --include="make,$compiler-arm-linux-gnueabihf,dwarves" \
    "$suite" "$userland" "$apt_dir/$suite/sources.list" >&2 && break
  ((try == 2)) && exit 1
  echo "mmdebstrap failed; trying once more" >&2
  remove_userland
done
echo "$wanted" >"$userland/.complete"
