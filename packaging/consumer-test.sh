#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs the kit from a build tree into a fresh prefix, then builds and runs a host project
# outside the source tree against it: once through find_package(BoardKit), once through pkg-config.
# Then the package's refusals: an unknown or uninstalled component, and two libraries of one
# group (they export the same names) linked into one program.
#   consumer-test.sh BUILD_DIR GROUPS LIBRARY...
# GROUPS holds the build's library groups, separated by spaces, each its name, "=" and its
# members joined by commas.
set -euo pipefail
build=$1
read -ra groups <<<"$2"
libraries=("${@:3}")
here=$(cd "$(dirname "$0")" && pwd)
source "${BASH_SOURCE%/*}/../testsupport/harness.sh"
prefix=$work/prefix
expected=$'crc d64e\nmd5 900150983cd24fb0d6963f7d28e17f72'

cmake --install "$build" --prefix "$prefix" >/dev/null

# Only what belongs to the installed programs and libraries: each man page beside its program,
# none of the Debian packages' own files (copyright, changelog, lintian overrides).
for page in "$prefix"/share/man/man1/*.1.gz; do
  program=$(basename "$page" .1.gz)
  [[ -x $prefix/bin/$program ]] || stop "man page $program.1 installed without $program"
done
packaging_files=$(cd "$prefix" && find share/lintian share/doc -name 'copyright' -o -name 'changelog*' \
  -o -path 'share/lintian/*' 2>/dev/null || true)
[[ -z $packaging_files ]] || stop "the packages' own files installed:"$'\n'"$packaging_files"
echo "installed: $(ls "$prefix/bin" | tr '\n' ' ')with their man pages, no package files"

cmake -S "$here/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
out=$(LD_LIBRARY_PATH=$prefix/lib "$work/cmake/consumer")
[[ $out == "$expected" ]] || stop "find_package consumer printed:"$'\n'"$out"
echo "find_package(BoardKit): ok"

libdir=$(dirname "$(find "$prefix" -name framecheck.pc)")
export PKG_CONFIG_PATH=$libdir
cc $(pkg-config --cflags framecheck treedigest) "$here/consumer/consumer.c" \
   $(pkg-config --libs framecheck treedigest) -o "$work/pc-consumer"
out=$(LD_LIBRARY_PATH=$prefix/lib "$work/pc-consumer")
[[ $out == "$expected" ]] || stop "pkg-config consumer printed:"$'\n'"$out"
echo "pkg-config: ok"

# A host that loads the libraries with dlopen: the headers alone, through BoardKit::headers and
# through boardkit-headers.pc, and no library linked. The include path is the plain folder.
for module in boardkit-headers framecheck; do
  read -r cflags < <(pkg-config --cflags "$module") || true  # pkg-config ends its line with a blank
  [[ $cflags == "-I$prefix/include" ]] || fail "pkg-config --cflags $module gives: $cflags"
done
read -r libs < <(pkg-config --libs boardkit-headers) || true
[[ -z $libs ]] || fail "pkg-config --libs boardkit-headers gives: $libs"
cc $(pkg-config --cflags boardkit-headers) "$here/consumer/dlopen_host.c" -pthread -ldl -o "$work/pc-dlopen-host"
for host in "$work/cmake/dlopen_host" "$work/pc-dlopen-host"; do
  needed=$(readelf -dW "$host" | grep NEEDED || true)
  [[ $needed != *boardkit* && $needed != *framecheck* ]] || fail "$host links a library of the kit:"$'\n'"$needed"
  out=$(LD_LIBRARY_PATH=$prefix/lib "$host")
  [[ $out == "crc d64e" ]] || fail "$host printed: $out"
done
echo "dlopen hosts through BoardKit::headers and boardkit-headers: ok"

for lib in "${libraries[@]}"; do
  pkg-config --exists "$lib" || stop "no pkg-config file for $lib"
  grep -q "BoardKit::$lib" "$prefix"/lib*/cmake/BoardKit/BoardKit-*.cmake \
    || stop "no imported target BoardKit::$lib"
done
echo "every library has its pkg-config file and its imported target"

# Each case: what the host asks for and links, a file taken out of the package, and the message
# that must stop its configuration.
refusal_cases=(
  "framecheck;nosuch|BoardKit::framecheck||BoardKit has no component nosuch"
  "framecheck;treedigest|BoardKit::framecheck|BoardKit-treedigest.cmake|BoardKit component treedigest is not installed"
  "tarnel;tarnel_factory|BoardKit::tarnel;BoardKit::tarnel_factory||BOARDKIT_LINKS_ONLY_ONE_OF_PWM_LEVELS"
  "tarnel;vosken_factory|BoardKit::vosken_factory;BoardKit::tarnel||BOARDKIT_LINKS_ONLY_ONE_OF_PWM_LEVELS"
)
# A library the cases above do not name, in a group of the build, linked with the group's first:
# a library added later is guarded too, by the group's property, whose name stays.
for group in "${groups[@]}"; do
  property=BOARDKIT_LINKS_ONLY_ONE_OF_${group%%=*}
  IFS=, read -ra members <<<"${group#*=}"
  for other in "${members[@]:1}"; do
    [[ ${refusal_cases[*]} == *";$other|"* ]] && continue
    refusal_cases+=("${members[0]};$other|BoardKit::${members[0]};BoardKit::$other||${property^^}")
  done
done
for case in "${refusal_cases[@]}"; do
  IFS='|' read -r components links removed message <<<"$case"
  case_prefix=$work/prefix-case
  rm -rf "$case_prefix" "$work/case"
  cp -a "$prefix" "$case_prefix"
  [[ -z $removed ]] || rm "$case_prefix"/lib*/cmake/BoardKit/"$removed"
  if out=$(cmake -S "$here/consumer" -B "$work/case" -G Ninja -DCMAKE_PREFIX_PATH="$case_prefix" \
             "-DCONSUMER_COMPONENTS=$components" "-DCONSUMER_LINKS=$links" 2>&1); then
    fail "configured although it should not: components $components, links $links"
  # The whole name: a property that gained a member's name would hold the old one.
  elif [[ $out != *"$message"[!A-Za-z0-9_]* && $out != *"$message" ]]; then
    fail "no '$message' in:"$'\n'"$out"
  else
    echo "refused as expected: $message"
  fi
done
finish
