#!/bin/bash
# SPDX-License-Identifier: MIT
# MD5 and a whole manifest on the boards' instruction set: the ARM instructions the armhf build
# executes under qemu-arm, counted by the kit's plugin of the emulator
# (guest_instruction_counter.c), beside what Debian's own armhf builds execute for the same
# work: OpenSSL's MD5 (libssl3:armhf) and md5sum (coreutils:armhf). An instruction count gives
# the same figure on every run, where a time on a shared PC does not.
#   MD5: instructions per byte over 64 KiB less 64 bytes, the difference between digesting
#     64 KiB and 64 bytes, so that start-up and the final block drop out; for the library with
#     its assembly block function, with the portable one (KIT_MD5_ASM=OFF) and OpenSSL's.
#   Manifest: whole runs over a fixed tree (make_guest_tree.py, 256 files, 0 B to 1 MiB), start
#     and exit included: a host program calling generate_md5_for_directory against md5sum
#     over the same files, whose outputs must match line for line.
# Debian's packages are downloaded with apt-get and unpacked into the build tree (nothing is
# installed); both sides run against the same armhf C library.
# $1: the native build directory (it holds the plugin); the armhf build is expected next to it
# (cmake --preset armhf, target treedigest). The portable library is built beside it.
set -euo pipefail
native=$(cd "${1:?usage: $0 NATIVE_BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
armhf=$(dirname "$native")/armhf
portable=$armhf-md5-portable
debian=$native/bench/debian-armhf
plugin=$native/bench/libguest_instruction_counter.so
sysroot=/usr/arm-linux-gnueabihf
packages=(libssl3:armhf coreutils:armhf)

skip() {
  echo "skipped: $*"
  exit 0
}
[[ -e $armhf/digest/libtreedigest.so ]] ||
  skip "no armhf build at $armhf: cmake --preset armhf && cmake --build $armhf --target treedigest"
[[ -e $plugin ]] || skip "no plugin at $plugin: cmake --build $native --target guest_instruction_counter"
qemu=$(command -v qemu-arm) || skip "no qemu-arm: install qemu-user"
"$qemu" -h | grep -q '^-plugin' || skip "this qemu-arm ($("$qemu" --version | head -n1)) loads no plugins"

(cd "$root" && cmake --preset armhf -B "$portable" -DKIT_MD5_ASM=OFF -DKIT_TESTS=OFF >/dev/null)
cmake --build "$portable" --target treedigest >/dev/null

# Debian's armhf packages, unpacked again whenever apt's candidates change: apt checks each
# download against the archive's signed package lists.
candidates=$(for p in "${packages[@]}"; do apt-cache policy "$p" | awk '/Candidate:/ { print $2 }'; done)
if [[ $(cat "$debian/versions" 2>/dev/null) != "$candidates" ]]; then
  rm -rf "$debian"
  mkdir -p "$debian/debs" "$debian/root"
  (cd "$debian/debs" && apt-get download -q -o APT::Sandbox::User="$(id -un)" "${packages[@]}" >/dev/null) ||
    { echo "cannot download ${packages[*]}: is armhf an architecture of apt here (dpkg --add-architecture armhf; apt-get update)?" >&2; exit 1; }
  for deb in "$debian"/debs/*.deb; do dpkg-deb -x "$deb" "$debian/root"; done
  echo "$candidates" >"$debian/versions"
fi
version() { dpkg-deb -f "$(ls "$debian"/debs/"$1"_*.deb)" Version; }
libcrypto=$debian/root/usr/lib/arm-linux-gnueabihf/libcrypto.so.3
md5sum=$debian/root/usr/bin/md5sum

work=$(mktemp -d "$native/bench/guest.XXXXXX")
trap 'rm -rf "$work"' EXIT
for program in md5_guest_run manifest_guest_run; do
  arm-linux-gnueabihf-gcc -O2 -Wall -Werror -I"$root/digest/include" -o "$work/$program" \
    "$root/bench/$program.c" -ldl
done

# count OUTPUT COMMAND...: runs the armhf COMMAND under qemu-arm, its standard output into
# OUTPUT, and prints the guest instructions it executed; $work/files says in which files they
# were. The count goes to a file of its own: md5sum closes standard error before it exits. Every
# program runs in the same environment, LC_ALL=C alone: the C library's start reads every
# variable, and a locale would be loaded by md5sum but not by the kit.
count() {
  local output=$1
  shift
  rm -f "$work/count" "$work/files"
  env -i LC_ALL=C "$qemu" -L "$sysroot" -plugin "$plugin,out=$work/count,files=$work/files" "$@" \
    >"$output" 2>"$work/stderr" ||
    { cat "$work/stderr" >&2; echo "failed under qemu-arm: $*" >&2; exit 1; }
  [[ -s $work/count ]] || { echo "no instruction count from $*" >&2; exit 1; }
  cat "$work/count"
}

# md5_per_byte LIBRARY PREFIX: instructions per byte of the library's MD5 operations; every
# library must give the same digests as the first.
md5_per_byte() {
  local length instructions=()
  for length in 64 65536; do
    instructions+=("$(count "$work/digest" "$work/md5_guest_run" "$1" "$2" "$length")")
    if [[ -e $work/digest.$length ]]; then
      cmp -s "$work/digest" "$work/digest.$length" ||
        { echo "$1: another digest of $length bytes" >&2; exit 1; }
    fi
    mv "$work/digest" "$work/digest.$length"
  done
  awk -v short="${instructions[0]}" -v long="${instructions[1]}" \
    'BEGIN { printf "%.2f", (long - short) / (65536 - 64) }'
}

# ratio A B [GOAL]: A / B to two places, and whether it meets the goal (at most GOAL).
ratio() {
  awk -v a="$1" -v b="$2" -v goal="${3:-}" 'BEGIN {
    r = a / b; printf "%.2f", r
    if (goal != "") printf " (goal %.2f: %s)", goal, (r <= goal ? "met" : "missed") }'
}

# where_per_byte BYTES: the last run's instructions per byte by file they were in, the largest
# first, as "libtreedigest.so.1.0.0 7.96, libc.so.6 0.46".
where_per_byte() {
  awk -v bytes="$1" '{ sub(".*/", "", $2); n[$2] += $1 }
    END { for (f in n) printf "%s %.2f\n", f, n[f] / bytes }' "$work/files" |
    sort -k2,2nr | awk '$2 > 0 { printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 }'
}

kit=$(md5_per_byte "$armhf/digest/libtreedigest.so" zeth_MD5_)
reference=$(md5_per_byte "$portable/digest/libtreedigest.so" zeth_MD5_)
openssl=$(md5_per_byte "$libcrypto" MD5_)
echo "MD5, guest instructions per byte (64 KiB less 64 bytes, at an odd address):"
printf '  %-56s %6s\n' "kit ${armhf#"$root"/}, assembly block function" "$kit" \
  "kit, portable block function (KIT_MD5_ASM=OFF)" "$reference" \
  "OpenSSL $(version libssl3) (libssl3:armhf)" "$openssl"
echo "  kit / OpenSSL: $(ratio "$kit" "$openssl" 0.87); kit / portable: $(ratio "$kit" "$reference")"

# The manifest: the kit's run names its files root_name/path, so md5sum is given the same
# relative paths, in the walk's order, and must print the very same lines.
tree=$work/tree
python3 "$root/bench/make_guest_tree.py" "$tree"
bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
files=$(find "$tree" -type f | wc -l)
library=$(count /dev/null "$work/manifest_guest_run" "$armhf/digest/libtreedigest.so" "$tree" \
  "$work/kit.md5")
library_where=$(where_per_byte "$bytes")
mapfile -t paths < <(cut -c35- "$work/kit.md5")
((${#paths[@]} == files)) || { echo "the kit's manifest lists ${#paths[@]} of $files files" >&2; exit 1; }
peer=$(cd "$work" && count "$work/md5sum.md5" "$md5sum" -- "${paths[@]}")
peer_where=$(where_per_byte "$bytes")
cmp -s "$work/kit.md5" "$work/md5sum.md5" || { echo "md5sum and the kit disagree" >&2; exit 1; }
per_byte() { awk -v n="$1" -v bytes="$bytes" 'BEGIN { printf "%.2f", n / bytes }'; }
echo "Manifest of $files files, $bytes bytes, whole runs, guest instructions (per byte):"
printf '  %-56s %11s (%s)\n' "kit, generate_md5_for_directory" "$library" "$(per_byte "$library")" \
  "md5sum, coreutils $(version coreutils) (coreutils:armhf)" "$peer" "$(per_byte "$peer")"
echo "  kit / md5sum: $(ratio "$library" "$peer" 0.90)"
echo "  per byte by file, kit: $library_where"
echo "  per byte by file, md5sum: $peer_where"
