#!/bin/bash
# SPDX-License-Identifier: MIT
# Contract checks on a built deliverable, run by CTest in every preset.
#   exports NM FILE LIST [SANITIZER]   the defined dynamic symbols are exactly those in LIST
#   needed READELF FILE [SANITIZER]    NEEDED names the C library (and its loader) only
#   hardening READELF FILE KIND        built hardened: RELRO, BIND_NOW, PIE for a program, every
#                                      unit with the stack protector and optimised, and the
#                                      checked forms of the calls that fortification replaces
#   arch READELF FILE MACHINE CLASS    the file is built for the expected machine
#   header CC CXX HEADER INCLUDE_ROOT  the header compiles alone as C11 and as C++20
#   bound READELF FILE                 no dynamic relocation names a function FILE defines
set -eu

# A sanitizer build adds its own run time and instrumentation symbols; nothing else may appear.
sanitizer_symbols='^(__asan|__odr_asan|__ubsan|__tsan|__sanitizer|___asan)'
sanitizer_libs='^(libasan|libubsan|libtsan)\.so'
# glibc itself: the C library and the dynamic loader it comes with (the loader provides the
# stack protector's guard on ARM and thread-local storage to the C++ run time linked in).
c_library='^(libc\.so\.6|ld-linux[-a-z0-9_]*\.so\.[0-9]+)$'
# With _FORTIFY_SOURCE=2 glibc always routes these through their checked forms (__printf_chk
# ...), whatever the compiler knows of the buffers; an unchecked import means no fortification.
always_fortified='^(printf|fprintf|vprintf|vfprintf|dprintf|vdprintf)$'

case "$1" in
exports)
  nm=$2 file=$3 list=$4 sanitizer=${5:-}
  actual=$($nm -D --defined-only "$file" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
  [ -n "$sanitizer" ] && actual=$(printf '%s\n' "$actual" | grep -Ev "$sanitizer_symbols" || true)
  expected=$(grep -v '^#' "$list" | sed '/^$/d' | sort -u)
  if [ "$actual" != "$expected" ]; then
    echo "exported symbols of $file differ from $list (< expected, > exported):"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
    exit 1
  fi
  echo "$(printf '%s\n' "$actual" | wc -l) symbols, exactly as listed"
  ;;
needed)
  readelf=$2 file=$3 sanitizer=${4:-}
  needed=$($readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$sanitizer" ] && needed=$(printf '%s\n' "$needed" | grep -Ev "$sanitizer_libs" || true)
  echo "NEEDED: $needed"
  # A sanitizer run time may serve every C function a small library calls (malloc, printf,
  # puts ...), and --as-needed then drops libc; nothing but libc may ever be left.
  [ -n "$sanitizer" ] && [ -z "$needed" ] && { echo "all C calls served by the $sanitizer run time"; exit 0; }
  printf '%s\n' "$needed" | grep -q '^libc\.so\.6$' || { echo "$file does not name libc.so.6"; exit 1; }
  others=$(printf '%s\n' "$needed" | grep -Ev "$c_library" || true)
  [ -z "$others" ] || { echo "$file needs more than the C library: $others"; exit 1; }
  ;;
arch)
  readelf=$2 file=$3 machine=$4 class=$5
  header=$($readelf -h "$file")
  printf '%s\n' "$header" | grep -E 'Class|Machine|Flags'
  printf '%s\n' "$header" | grep -Eq "Class:[[:space:]]+$class" || { echo "not $class"; exit 1; }
  printf '%s\n' "$header" | grep -Eq "Machine:[[:space:]]+.*$machine" || { echo "not $machine"; exit 1; }
  if [ "$machine" = ARM ]; then
    printf '%s\n' "$header" | grep -q 'hard-float ABI' || { echo "not hard-float"; exit 1; }
  fi
  ;;
hardening)
  readelf=$2 file=$3 kind=$4
  fail() { echo "$file: $*"; exit 1; }
  $readelf -lW "$file" | grep -q GNU_RELRO || fail "no RELRO segment (-z relro)"
  $readelf -dW "$file" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*[[:space:]]NOW' ||
    fail "symbols not bound at load time (-z now)"
  if [ "$kind" = program ]; then
    $readelf -hW "$file" | grep -Eq 'Type:[[:space:]]+DYN' || fail "program not position-independent"
    $readelf -dW "$file" | grep -Eq '\(FLAGS_1\).*PIE' || fail "program not marked PIE"
  fi
  producers=$($readelf --debug-dump=info "$file" 2>/dev/null | sed -n 's/.*DW_AT_producer.*: GNU /GNU /p')
  [ -n "$producers" ] || fail "no debug information to tell how its units were compiled"
  unprotected=$(printf '%s\n' "$producers" | grep -v -- '-fstack-protector-strong' || true)
  [ -z "$unprotected" ] || fail "units built without -fstack-protector-strong: $unprotected"
  unoptimised=$(printf '%s\n' "$producers" | grep -Ev -- ' -O[1-3s]( |$)' || true)
  [ -z "$unoptimised" ] || fail "units built without optimisation (no fortification): $unoptimised"
  imports=$($readelf --dyn-syms -W "$file" | awk '$7 == "UND" {print $8}' | sed 's/@.*//')
  unchecked=$(printf '%s\n' "$imports" | grep -E "$always_fortified" || true)
  [ -z "$unchecked" ] || fail "calls not fortified (-D_FORTIFY_SOURCE=2): $unchecked"
  echo "RELRO, BIND_NOW$([ "$kind" = program ] && echo ", PIE"), $(printf '%s\n' "$producers" | wc -l) units with the stack protector"
  printf '%s\n' "$imports" | grep -E '^__.*_chk$' | sort -u | sed 's/^/  /'
  ;;
header)
  cc=$2 cxx=$3 header=$4 root=$5
  flags="-Wall -Wextra -pedantic -Werror -fsyntax-only -I$root"
  $cc -std=c11 $flags -x c "$header"
  $cxx -std=c++20 $flags -x c++ "$header"
  echo "$header compiles alone as C11 and C++20"
  ;;
bound)
  # A call or function pointer that goes through the PLT or GOT to one of the library's own
  # functions can be taken over by a host that defines a function of the same name.
  readelf=$2 file=$3
  own=$($readelf --dyn-syms -W "$file" | awk '$4 == "FUNC" && $7 != "UND" {print $8}' |
    sed 's/@.*//' | grep -Ev "$sanitizer_symbols" | sort -u)
  relocated=$($readelf -rW "$file" | awk 'NF >= 5 && $1 ~ /^[0-9a-f]+$/ {print $5}' |
    sed 's/@.*//' | sort -u)
  through_table=$(comm -12 <(printf '%s\n' "$own") <(printf '%s\n' "$relocated"))
  if [ -n "$through_table" ]; then
    echo "$file reaches its own functions through the dynamic linker: $(echo "$through_table" | tr '\n' ' ')"
    exit 1
  fi
  echo "$(printf '%s\n' "$own" | grep -c .) own functions, every call to them bound inside"
  ;;
*)
  echo "usage: $0 exports|needed|hardening|arch|header|bound ..." >&2
  exit 2
  ;;
esac
