#!/bin/bash
# SPDX-License-Identifier: MIT
# What each package of each architecture holds: the runtime package exactly the build's
# libraries under their SONAMEs and plain names in the multiarch folder (the tarball in plain
# usr/lib), with a symbols file naming exactly what each exports; the tools package the
# programs; every shipped ELF file stripped (no debug sections, no symbol table, no build
# folder left in a RUNPATH) for the right machine, with a build ID whose debug file is in the
# debug package; the development package exactly the public headers, under the names hosts
# include, and the guide with the example host; the simulated board's package (amd64 only);
# Multi-Arch and the computed dependencies.
#   package-contents.sh DIST_DIR LIBRARY...
set -euo pipefail
dist=$1
libraries=("${@:2}")
source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
expected_headers=$(printf 'usr/include/boardkit/%s\n' crc/framecheck.h digest/manifest.h digest/md5.h \
  factory/factory.h panel/input.h panel/levels.h)

for arch in amd64 armhf; do
  case $arch in
    amd64) machine='X86-64' class=ELF64 triplet=x86_64-linux-gnu ;;
    armhf) machine='ARM' class=ELF32 triplet=arm-linux-gnueabihf ;;
  esac
  libdir=usr/lib/$triplet
  root=$work/$arch
  for package in runtime dev tools dbg; do
    deb=$(echo "$dist"/boardkit-${package}_*_$arch.deb)
    [[ -f $deb ]] || stop "no boardkit-$package package for $arch in $dist"
    mkdir -p "$root/$package"
    dpkg-deb -x "$deb" "$root/$package"
  done

  libraries_in() { for l in "${libraries[@]}"; do printf '%s\n' "$1/lib$l.so" "$1/lib$l.so.1" "$1/lib$l.so.1.0.0"; done | sort; }
  actual=$(cd "$root/runtime" && find usr/lib -type f -o -type l | sort)
  [[ $actual == "$(libraries_in "$libdir")" ]] || stop "$arch runtime package holds:"$'\n'"$actual"
  for l in "${libraries[@]}"; do
    [[ $(readlink "$root/runtime/$libdir/lib$l.so") == "lib$l.so.1" ]] || stop "lib$l.so does not lead to its SONAME"
  done
  actual=$(tar -tzf "$dist/boardkit-runtime-"*"-$arch.tar.gz" | sed -n 's|^\./||; /^usr\/lib\/.*\.so/p' | sort)
  [[ $actual == "$(libraries_in usr/lib)" ]] || stop "$arch runtime tarball holds:"$'\n'"$actual"
  for package in runtime dev dbg; do
    [[ $(dpkg-deb -f "$dist"/boardkit-${package}_*_$arch.deb Multi-Arch) == same ]] || stop "boardkit-$package is not Multi-Arch: same"
  done

  # The symbols file: for each SONAME, exactly the names the library exports.
  dpkg-deb -e "$dist"/boardkit-runtime_*_$arch.deb "$root/control"
  for l in "${libraries[@]}"; do
    listed=$(awk -v soname="lib$l.so.1" '/^lib/ { mine = ($1 == soname) }
      mine && /^ / { sub(/@Base$/, "", $1); print $1 }' "$root/control/symbols" | sort)
    exported=$(nm -D --defined-only "$root/runtime/$libdir/lib$l.so.1.0.0" | awk '{print $3}' | sort)
    [[ -n $listed && $listed == "$exported" ]] || stop "$arch symbols file for lib$l.so.1 differs from its exports"
  done
  [[ $(cd "$root/tools" && ls usr/bin | tr '\n' ' ') == "kitctl macprobe " ]] || stop "$arch tools package: $(ls "$root/tools/usr/bin")"

  headers=$(cd "$root/dev" && find usr/include -type f | sort)
  [[ $headers == "$expected_headers" ]] || stop "$arch dev package headers:"$'\n'"$headers"
  for file in "$libdir/pkgconfig/framecheck.pc" "$libdir/cmake/BoardKit/BoardKitConfig.cmake" \
    usr/share/doc/boardkit-dev/guide.md usr/share/doc/boardkit-dev/examples/host/panel_host.c; do
    [[ -f $root/dev/$file ]] || stop "$arch dev package lacks $file"
  done

  for file in "$root"/runtime/$libdir/*.so.1.0.0 "$root"/tools/usr/bin/*; do
    name=${file#"$root"/}
    header=$(readelf -hW "$file" 2>/dev/null)
    grep -Eq "Class:[[:space:]]+$class" <<<"$header" && grep -Eq "Machine:.*$machine" <<<"$header" ||
      stop "$name is not a $machine $class file"
    sections=$(readelf -SW "$file" 2>/dev/null)
    grep -Eq '\.(debug_[a-z_]+|symtab|zdebug_[a-z_]+)[[:space:]]' <<<"$sections" && stop "$name is not stripped"
    readelf -dW "$file" | grep -Eq 'RPATH|RUNPATH' && stop "$name keeps a library path of its build"
    id=$(readelf -nW "$file" 2>/dev/null | sed -n 's/.*Build ID: //p')
    [[ -n $id ]] || stop "$name has no build ID"
    debug=$root/dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [[ -f $debug ]] || stop "no debug file for $name (build ID $id)"
    debug_sections=$(readelf -SW "$debug" 2>/dev/null)
    grep -q '\.debug_info' <<<"$debug_sections" || stop "$debug holds no debug information"
  done
  echo "$arch: runtime and tools files stripped, each with its debug file by build ID"

  depends=$(dpkg-deb -f "$dist"/boardkit-runtime_*_$arch.deb Depends)
  [[ $depends =~ ^libc6\ \(\>=\ 2\.[0-9]+\)$ ]] || stop "$arch runtime package depends on: $depends"
  echo "$arch: runtime depends on $depends"
done

# The simulated board, for the PC only: boardsim and the helpers it finds beside itself, on
# PATH through a link, with its man page and its panel's page.
mkdir "$work/sim"
dpkg-deb -x "$(echo "$dist"/boardkit-sim_*_amd64.deb)" "$work/sim"
[[ ! -e $(echo "$dist"/boardkit-sim_*_armhf.deb) ]] || stop "a boardkit-sim package for armhf"
actual=$(cd "$work/sim" && find usr -type f -o -type l | grep -v '^usr/share/doc/' | sort)
expected=$(printf '%s\n' usr/bin/boardsim usr/libexec/boardkit-sim/{boardsim,boardsim-modtool,boardsim-shell} \
  usr/share/boardkit-sim/panel/{boards.csv,index.html,panel.css,panel.js} usr/share/man/man1/boardsim.1.gz)
[[ $actual == "$expected" ]] || stop "boardkit-sim holds:"$'\n'"$actual"
[[ $(readlink "$work/sim/usr/bin/boardsim") == ../libexec/boardkit-sim/boardsim ]] || stop "usr/bin/boardsim leads elsewhere"
for file in "$work"/sim/usr/libexec/boardkit-sim/*; do
  readelf -SW "$file" | grep -Eq '\.(debug_[a-z_]+|symtab)[[:space:]]' && stop "$file is not stripped"
done
depends=$(dpkg-deb -f "$dist"/boardkit-sim_*_amd64.deb Depends)
[[ $depends == *libfuse3-3* && $depends == *libcpp-httplib* && $depends == *libc6* ]] ||
  stop "boardkit-sim depends on: $depends"
echo "amd64: boardkit-sim holds boardsim and its helpers, depends on $depends"

# A debugger finds the split debug information of a stripped library through its build ID, with
# the source paths the reproducible build records.
root=$work/amd64
found=$(gdb -nx -batch -iex "set debug-file-directory $root/dbg/usr/lib/debug" \
            -ex 'info functions psbGetValue' "$root/runtime/usr/lib/x86_64-linux-gnu/libtarnel.so.1.0.0" 2>&1)
[[ $found == *'File /usr/src/boardkit-'*'int32_t psbGetValue'* ]] ||
  stop "gdb found no debug information for psbGetValue: $found"
echo "gdb finds psbGetValue's debug information:"
printf '%s\n' "$found" | sed -n '/^File /,$p'
