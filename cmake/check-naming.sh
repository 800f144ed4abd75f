#!/bin/bash
# SPDX-License-Identifier: MIT
# Every name in the tree follows the kit's naming rules (.clang-tidy at the root): clang-tidy
# over every C and C++ source of the tree the native build compiles (its compile_commands.json)
# and over the tree's own headers they include, whether from the source tree or through a
# target's include border (BUILD_DIR/include-borders/<target>/, links into the tree). Files git
# does not know of (the build trees) are not the tree's, but what the build generates from the
# tree's templates (every file under a generated/ folder of BUILD_DIR) is checked with it. The
# kernel modules under kernelboard/module follow the kernel's style and are left out. The
# sources the native build does not compile (armhf-only and fuzz tests, the packaging's
# consumers) are named at the end, unchecked: their include paths are not in this build's
# commands.
#   check-naming.sh CLANG_TIDY SOURCE_DIR BUILD_DIR
set -euo pipefail
clang_tidy=$1 source_dir=$2 build_dir=$3
command -v "$clang_tidy" >/dev/null || { echo "skipped: no $clang_tidy: install clang-tidy"; exit 77; }
[[ -f $build_dir/compile_commands.json ]] ||
  { echo "no $build_dir/compile_commands.json: configure with CMAKE_EXPORT_COMPILE_COMMANDS ON"; exit 1; }
cd "$source_dir"
listed=$(git ls-files --cached --others --exclude-standard -- '*.c' '*.cpp' '*.h' \
  ':!:kernelboard/module/' 2>/dev/null) || { echo "skipped: $source_dir is not a git checkout"; exit 77; }
database=$(sed -n 's/^ *"file": "\(.*\)",\?$/\1/p' "$build_dir/compile_commands.json" | sort -u)
sources=() headers=() unchecked=()
while IFS= read -r file; do
  [[ -f $file ]] || continue # a file deleted but not yet committed is still listed
  if [[ $file == *.h ]]; then
    headers+=("$file")
  elif grep -qxF "$source_dir/$file" <<<"$database"; then
    sources+=("$source_dir/$file")
  else
    unchecked+=("$file")
  fi
done <<<"$listed"
((${#sources[@]})) || { echo "no source of $source_dir in $build_dir/compile_commands.json"; exit 1; }
generated_sources=() generated_headers=()
while IFS= read -r -d '' file; do
  if [[ $file == *.h ]]; then
    generated_headers+=("$file")
  elif grep -qxF "$file" <<<"$database"; then
    generated_sources+=("$file")
  fi
done < <(find "$build_dir" -path '*/CMakeFiles' -prune -o -path '*/generated/*' -type f \
  \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0)
((${#generated_headers[@]})) || { echo "nothing generated in $build_dir: build it first"; exit 1; }

# clang-tidy names a header by the path it was found at; only the tree's own headers are
# reported, and those the build generated.
escape() { sed 's/[][\.*^$()+?{}|]/\\&/g'; }
alternatives() { printf '%s\n' "$@" | escape | paste -sd'|'; }
tree_roots="$(escape <<<"$source_dir")|$(escape <<<"$build_dir")/include-borders/[^/]+"
header_filter="^(($tree_roots)/($(alternatives "${headers[@]}"))|$(alternatives "${generated_headers[@]}"))\$"

# Small batches keep both cores busy to the end; a file with findings fails its batch.
status=0
report=$(printf '%s\0' "${sources[@]}" "${generated_sources[@]}" |
  xargs -0 -n 6 -P "$(nproc)" "$clang_tidy" -p "$build_dir" --quiet \
    --header-filter="$header_filter" --extra-arg=-Wno-error \
    --warnings-as-errors='readability-identifier-naming' 2>&1) ||
  status=$?
grep -Ev '^[0-9]+ (warning|error)s? (and [0-9]+ errors? )?generated\.$' <<<"$report" || true
if ((status)); then
  echo "names outside the kit's naming rules (.clang-tidy) found above"
  exit 1
fi
((${#unchecked[@]} == 0)) || echo "not compiled by this build, not checked: ${unchecked[*]}"
echo "${#sources[@]} sources, ${#headers[@]} headers and $((${#generated_sources[@]} + ${#generated_headers[@]})) generated files follow the kit's naming rules ($("$clang_tidy" --version | grep -o 'version [0-9.]*'))"
